/*
 * Tests for the URL helpers. SplitUrl breaks a URL into protocol, user, password, host, port and
 * path, and DefaultPort fills in a missing port from the protocol. DeriveDocumentName picks a file
 * name from a path. ReplaceExtension, AdjustDocumentName and UrlDirectory rework names and
 * directories. The main table passes SplitUrl's results straight into DefaultPort and
 * DeriveDocumentName, so each row checks the whole chain. The path argument of SplitUrl is also an
 * input: a relative URL is resolved against the path it holds before the call.
 */
#include <gtest/gtest.h>

#include "net/async/Url.h"

using namespace net;

namespace {

// One row of the table: url and base are inputs, and every other field is an expected result, with
// an empty string meaning that part must come back empty.
struct SplitCase {
  const char* url;
  const char* base;  // Path before the call
  const char* proto;
  const char* user;
  const char* password;
  const char* host;
  const char* port;  // after the default port rule
  const char* path;
  const char* document;  // DeriveDocumentName of the request path
};

// The rows show several rules. A missing port becomes 443 for https and 80 for anything else,
// including an empty protocol. Only the protocol is lowercased; host and path keep their case. ./
// and ../ resolve against the directory of base, and surplus ../ stop at the root: ../../../x
// against /a/b.html gives /x. A base with no '/' gives a root-relative result. An empty url clears
// the path despite a base.
const SplitCase kCases[] = {
    // the program's two request shapes
    {"https://ver.example/api/brindlecart/GetVersion?key=Velmor.Tool", "", "https", "", "", "ver.example",
     "443", "/api/brindlecart/GetVersion?key=Velmor.Tool", "GetVersion"},
    {"https://cat.example/api/BrindleCart/GetVelmorSoft", "", "https", "", "", "cat.example", "443",
     "/api/BrindleCart/GetVelmorSoft", "GetVelmorSoft"},
    // a key with '/' changes nothing; an empty key still names GetVersion
    {"https://v/api/brindlecart/GetVersion?key=a/b", "", "https", "", "", "v", "443",
     "/api/brindlecart/GetVersion?key=a/b", "GetVersion"},
    {"https://v/api/brindlecart/GetVersion?key=", "", "https", "", "", "v", "443",
     "/api/brindlecart/GetVersion?key=", "GetVersion"},
    {"https://h:8443/a/b?x=1", "", "https", "", "", "h", "8443", "/a/b?x=1", "b"},
    {"http://h", "", "http", "", "", "h", "80", "", "document.htm"},
    {"http://h/", "", "http", "", "", "h", "80", "/", "document.htm"},
    {"http://h:8080/x", "", "http", "", "", "h", "8080", "/x", "x"},
    {"http://u:p@h/x", "", "http", "u", "p", "h", "80", "/x", "x"},
    {"http://u@h/x", "", "http", "u", "", "h", "80", "/x", "x"},
    {"http://u:p@h:81/x", "", "http", "u", "p", "h", "81", "/x", "x"},
    {"h/x", "", "", "", "", "h", "80", "/x", "x"},
    {"w.x/r?u=http://y", "", "http", "", "", "w.x", "80", "/r?u=http://y", "r"},
    {"HTTP://H.Example/Doc.HTML", "", "http", "", "", "H.Example", "80", "/Doc.HTML", "Doc.HTML"},
    {"h?a=b", "", "", "", "", "h", "80", "?a=b", "document.htm"},
    {"/abs/p", "", "http", "", "", "", "80", "/abs/p", "p"},
    {"/", "", "http", "", "", "", "80", "/", "document.htm"},
    {"//h2/p", "", "http", "", "", "h2", "80", "/p", "p"},
    {"http:/x", "", "http", "", "", "", "80", "/x", "x"},
    {"mailto:someone@h", "", "mailto", "someone", "", "h", "80", "", "document.htm"},
    {"./x.html", "/a/b/c.html", "", "", "", "", "80", "/a/b/x.html", "x.html"},
    {"./x.html", "nobase", "", "", "", "", "80", "/x.html", "x.html"},
    {"../x.html", "/a/b/c.html", "", "", "", "", "80", "/a/x.html", "x.html"},
    {"../../x.html", "/a/b/c/d.html", "", "", "", "", "80", "/a/x.html", "x.html"},
    {"../../../x", "/a/b.html", "", "", "", "", "80", "/x", "x"},
    {"", "/kept", "", "", "", "", "80", "", "document.htm"},
};

}  // namespace

TEST(Url, SplitUrlAndDocumentNameTable) {
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(std::string("url: ") + c.url);
    // Every output starts as "old", so any field the call fails to overwrite shows as a mismatch.
    // Only path starts from the row's base, because SplitUrl reads it to resolve relative URLs.
    AnsiString proto = "old", user = "old", password = "old", host = "old", port = "old", path = c.base;
    SplitUrl(c.url, proto, user, password, host, port, path);
    EXPECT_EQ(proto, c.proto);
    EXPECT_EQ(user, c.user);
    EXPECT_EQ(password, c.password);
    EXPECT_EQ(host, c.host);
    // DefaultPort is compared instead of the raw port, because the raw port is empty when the URL
    // names none.
    EXPECT_EQ(DefaultPort(proto, port), c.port);
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(DeriveDocumentName(path), c.document);
  }
}

// The port stays as text, so the leading zero of 0443 survives. Reusing the same variables for a
// URL without a port resets the port to empty instead of keeping 0443.
TEST(Url, PortTextIsKeptExactlyAndEmptyWithoutOne) {
  AnsiString proto, user, password, host, port, path;
  SplitUrl("https://h:0443/", proto, user, password, host, port, path);
  EXPECT_EQ(port, "0443");
  SplitUrl("https://h/", proto, user, password, host, port, path);
  EXPECT_EQ(port, "");
}

// The query is dropped before the cut, so 300 a's followed by ?q give exactly 255 a's.
TEST(Url, LongLastSegmentIsCutTo255) {
  std::string segment(300, 'a');
  EXPECT_EQ(DeriveDocumentName("/dir/" + segment + "?q"), std::string(255, 'a'));
}

// Replies are stored under the derived name in the working folder, and paths
// map '\' to '/': the name must never reach outside that folder.
TEST(Url, DocumentNameIsNeverAPath) {
  // Both '/' and '\' count as separators, and the query is removed first, so separators inside it
  // have no effect. The last segment falls back to document.htm in these cases: it is empty, '.'
  // or '..', it is a single letter followed by ':', or it holds a control character such as tab,
  // DEL or NUL. A colon after a digit or after two letters is kept, and percent escapes are not
  // decoded.
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/x/..\\..\\pwned", "pwned"},
      {"/x\\y", "y"},
      {"\\\\server\\share\\f.txt", "f.txt"},
      {"/a/b\\", "document.htm"},
      {"/..", "document.htm"},
      {"/x/.", "document.htm"},
      {"/x/..?q=1", "document.htm"},
      {"..", "document.htm"},
      {"/x/C:evil", "document.htm"},
      {"/x/c:", "document.htm"},
      {"/x/1:ok", "1:ok"},
      {"/x/ab:c", "ab:c"},
      {"/x/%2e%2e", "%2e%2e"},
      {"/x/...", "..."},
      {"/x/..a", "..a"},
      {"/x/a\tb", "document.htm"},
      {"/x/a\x7f", "document.htm"},
      {"/x/name?a=..\\..\\z", "name"},
      {"/x/name?/..", "name"},
      {"http://h:81/d/GetVelmorSoft", "GetVelmorSoft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DeriveDocumentName(c.path), c.name);
  }
  // The explicit length of 6 keeps the NUL inside the string; as a C string it would end before
  // it.
  EXPECT_EQ(DeriveDocumentName(std::string("/x/a\0b", 6)), "document.htm");
  // The 255-character cut runs before the control-character check. The newline at position 300 is
  // cut off, so the name is kept instead of falling back.
  EXPECT_EQ(DeriveDocumentName("/x/" + std::string(300, 'a') + "\n"), std::string(255, 'a'));  // cut first
}

// '/' and '\' are removed from the new extension, so ../../x becomes ....x after the joining dot,
// giving five dots in a row. A name whose only dots lead it, such as .x or ..x, is treated as
// having no extension and stays unchanged for an empty or lone-dot extension. a.x with an empty
// extension keeps its dot.
TEST(Url, ReplaceExtensionKeepsAPlainName) {
  const struct {
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"GetVersion", "../../x", "GetVersion.....x"},
      {"a.exe", "h\\tm", "a.htm"},
      {"a", "g/if", "a.gif"},
      {".x", "", ".x"},
      {"..x", "", "..x"},
      {".x", ".", ".x"},
      {"a.x", "", "a."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ext);
    AnsiString name = c.name;
    ReplaceExtension(name, c.ext);
    EXPECT_EQ(name, c.result);
  }
}

// The name gains .htm only when the content type is exactly text/html and the name has no
// extension or an .exe one, in any case. A charset parameter breaks the match, and other
// extensions such as .php stay.
TEST(Url, ContentTypeAdjustsOnlyHtmlWithoutExtensionOrExe) {
  EXPECT_EQ(AdjustDocumentName("GetVersion", "text/html"), "GetVersion.htm");
  EXPECT_EQ(AdjustDocumentName("GetVelmorSoft", "text/html"), "GetVelmorSoft.htm");
  EXPECT_EQ(AdjustDocumentName("a.EXE", "text/html"), "a.htm");
  EXPECT_EQ(AdjustDocumentName("GetVersion", "application/json"), "GetVersion");
  EXPECT_EQ(AdjustDocumentName("GetVersion", "application/json; charset=utf-8"), "GetVersion");
  EXPECT_EQ(AdjustDocumentName("GetVersion", "text/html; charset=utf-8"), "GetVersion");
  EXPECT_EQ(AdjustDocumentName("page.php", "text/html"), "page.php");
}

// Only the part after the last dot is replaced, so a.b.exe keeps a.b. UrlDirectory keeps
// everything up to and including the last '/' before any query. With no '/' it returns empty, but
// with a colon and no slash it keeps the text through the colon.
TEST(Url, ReplaceExtensionAndUrlDirectory) {
  AnsiString name = "GetVersion";
  ReplaceExtension(name, "htm");
  EXPECT_EQ(name, "GetVersion.htm");
  name = "a.b.exe";
  ReplaceExtension(name, "htm");
  EXPECT_EQ(name, "a.b.htm");

  EXPECT_EQ(UrlDirectory("/a/b/c.html?x=/y/z"), "/a/b/");
  EXPECT_EQ(UrlDirectory("/a"), "/");
  EXPECT_EQ(UrlDirectory("c.html"), "");
  EXPECT_EQ(UrlDirectory("http:x"), "http:");
}
