// The downloader's building blocks without a network: URL records, target
// preparation, header lists, the input buffer and the streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "net/blocking/BlkBuffers.h"
#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkHTTP.h"
#include "net/blocking/BlkStreams.h"
#include "net/blocking/BlkURI.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

// Each case pins one parsing rule. An empty user before ':' drops the password as well. A '#'
// placed before '?' still yields query "?q=1" and fragment "frag". An '=' with no '?' starts the
// query, so "b=c/d" gives document "b" and query "=c/d". Backslashes become slashes. Of the
// relative URLs, "dir/f.zip?x#y" splits off fragment "y", while "dir/f#y" keeps "#y" in the
// document.
TEST(BlkURI, SplitsUrlsIntoTheirParts) {
  struct Case {
    std::string url, protocol, user, password, host, port, path, document, query, fragment;
  };
  const std::vector<Case> cases = {
      {"http://HOST/dir/file.zip?x=1#top", "http", "", "", "HOST", "", "/dir/", "file.zip", "?x=1", "top"},
      {"http://HOST", "http", "", "", "HOST", "", "/", "", "", ""},
      {"http://u:p@HOST:8080/a/b/c.txt", "http", "u", "p", "HOST", "8080", "/a/b/", "c.txt", "", ""},
      {"http://:p@HOST/x", "http", "", "", "HOST", "", "/", "x", "", ""},
      {"http://HOST/doc#frag?q=1", "http", "", "", "HOST", "", "/", "doc", "?q=1", "frag"},
      {"http://HOST/a/b=c/d", "http", "", "", "HOST", "", "/a/", "b", "=c/d", ""},
      {"http:\\\\HOST\\dir\\f.zip", "http", "", "", "HOST", "", "/dir/", "f.zip", "", ""},
      {"dir/f.zip?x#y", "", "", "", "", "", "dir/", "f.zip", "?x", "y"},
      {"dir/f#y", "", "", "", "", "", "dir/", "f#y", "", ""},
  };
  for (const Case& c : cases) {
    TBlkURI uri(c.url);
    // Labels every failure in this iteration with its URL, so one failing case among the nine can
    // be identified.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(uri.Protocol, c.protocol);
    EXPECT_EQ(uri.Username, c.user);
    EXPECT_EQ(uri.Password, c.password);
    EXPECT_EQ(uri.Host, c.host);
    EXPECT_EQ(uri.Port, c.port);
    EXPECT_EQ(uri.Path, c.path);
    EXPECT_EQ(uri.Document, c.document);
    EXPECT_EQ(uri.Query, c.query);
    EXPECT_EQ(uri.Fragment, c.fragment);
  }
  // A backslash that is the trail byte of a double-byte character stays.
  TBlkURI dbcs("http://HOST/\x95\\/f");
  // The path keeps the backslash unchanged between the lead byte and the slash that follows it.
  EXPECT_EQ(dbcs.Path, "/\x95\\/");
}

// PrepareTarget builds the request target and the Host field from Request().URL. Default port 80
// is left out of Host while any other port is kept, an https URL gets ":443" added, the fragment
// never reaches the target, and dot segments are sent unresolved.
TEST(BlkHTTPTarget, PortSchemeAndHostField) {
  struct Case {
    std::string url, target, host;
  };
  const std::vector<Case> cases = {
      {"http://HOST/dir/file.zip", "/dir/file.zip", "HOST"},
      {"http://HOST:80/dir/file.zip", "/dir/file.zip", "HOST"},
      {"http://HOST:8080/f?x=1#top", "/f?x=1", "HOST:8080"},
      {"HTTPS://HOST/f", "/f", "HOST:443"},
      {"http://HOST/a/../b/./c", "/a/../b/./c", "HOST"},  // sent as given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TBlkHTTP http;
    http.Request().URL = c.url;
    http.PrepareTarget();
    // The target is compared as Path + Document + Query, so "#top" in the third case must be
    // absent from all three.
    EXPECT_EQ(http.URL().Path + http.URL().Document + http.URL().Query, c.target);
    EXPECT_EQ(http.Request().Host, c.host);
  }
  // One object is reused from here on, because the relative resolution below depends on the URL
  // left by the previous PrepareTarget.
  TBlkHTTP http;
  http.Request().URL = "ftp://HOST/f";
  try {
    http.PrepareTarget();
    FAIL() << "no error";
  } catch (const EBlkUnknownProtocol& e) {
    // An unknown protocol raises this exception with an empty message.
    EXPECT_EQ(e.Message(), "");
  }
  // A relative location resolves against the current path.
  http.Request().URL = "http://HOST/a/b/f.zip";
  http.PrepareTarget();
  // The current path is "/a/b/", so "../c/" climbs to "/a/" and gives "/a/c/g.zip", with host
  // "HOST" kept.
  http.Request().URL = "../c/g.zip";
  http.PrepareTarget();
  EXPECT_EQ(http.URL().Path + http.URL().Document, "/a/c/g.zip");
  EXPECT_EQ(http.URL().Host, "HOST");
}

// Header names match case-insensitively. A line starting with a tab or space continues the
// previous value, joined with one space after trimming, so "  first ", "\t second" and "  third"
// read "first second third". Repeated names stay as separate lines, which AllValues returns in
// order. A missing name gives an empty string.
TEST(BlkHeaderList, NamesIgnoreCaseAndValuesRunOn) {
  TBlkHeaderList list;
  list.Add("Content-Type: text/plain");
  list.Add("X-Long:  first ");
  list.Add("\t second");
  list.Add("  third");
  list.Add("Set-Cookie: a=1");
  list.Add("set-cookie: b=2");
  EXPECT_EQ(list.Values("content-type"), "text/plain");
  EXPECT_EQ(list.Values("X-LONG"), "first second third");
  EXPECT_EQ(list.AllValues("Set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_EQ(list.Values("Missing"), "");
  // SetValue rewrites the matching header in place, under the name as given here, and drops its
  // continuation lines; a name not yet present is appended at the end.
  list.SetValue("x-long", "short");
  list.SetValue("New", "v");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"Content-Type: text/plain", "x-long: short",
                                                    "Set-Cookie: a=1", "set-cookie: b=2", "New: v"}));

  TBlkHeaderList request;
  // At 1204 characters this line is folded at the blank between the two runs, and the continuation
  // starts with a space; the Y line is the third entry.
  request.Add("X: " + std::string(600, 'a') + " " + std::string(600, 'b'));
  request.Add("Y: " + std::string(1100, 'c'));  // no blank to fold at: stays whole
  auto folded = request.FoldedLines();
  ASSERT_EQ(folded.size(), 3u);
  EXPECT_EQ(folded[0], "X: " + std::string(600, 'a'));
  EXPECT_EQ(folded[1], " " + std::string(600, 'b'));
}

// OnRemoved reports the byte count of each removal, Extract included. The remaining bytes are
// expected at the front once 30000 + 3000 = 33000 bytes have been consumed.
TEST(BlkManagedBuffer, ReportsRemovalsAndCompactsAfter32768ConsumedBytes) {
  TBlkManagedBuffer buffer;
  std::vector<size_t> removed;
  buffer.OnRemoved = [&](size_t n) { removed.push_back(n); };
  std::string bytes(40000, 0);
  // Each byte is its index times 7, wrapping at 256, so data read from a wrong offset fails the
  // comparison unless the offset is off by a multiple of 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  buffer.Append(bytes.data(), bytes.size());
  buffer.Remove(30000);
  EXPECT_EQ(buffer.Size(), 10000u);
  buffer.Remove(3000);  // reaches 33000 consumed: the rest moves to the front
  EXPECT_EQ(buffer.Size(), 7000u);
  // Data() points at the 7000 unread bytes, which must be the input's tail from 33000 on.
  EXPECT_EQ(std::string(buffer.Data(), 7000), bytes.substr(33000));
  char out[7000];
  buffer.Extract(out, 7000);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(removed, (std::vector<size_t>{30000, 3000, 7000}));
  try {
    // With Size() at 0, removing even one byte throws.
    buffer.Remove(1);
    FAIL() << "no error";
  } catch (const EBlkNotEnoughDataInBuffer& e) {
    EXPECT_EQ(e.Message(), "Not enough data in buffer.");
  }
}

TEST(BlkStreams, SizeAheadAndCutBackKeepOnlyWrittenBytes) {
  testsupport::TempFolder folder;
  TBlkMemoryStream memory;
  TBlkFileStream file(folder.File("out.bin"));
  TBlkNullStream null;
  // The memory, file and null streams run the same sequence through the base class. SetSize past
  // the end grows Size() to 102 without moving Position() from 2, so "cde" lands right after "ab",
  // and cutting back to Position() leaves the 5 written bytes.
  for (TBlkStream* stream : std::vector<TBlkStream*>{&memory, &file, &null}) {
    stream->Write("ab", 2);
    stream->SetSize(stream->Position() + 100);
    EXPECT_EQ(stream->Size(), 102);
    stream->Write("cde", 3);
    stream->SetSize(stream->Position());
    EXPECT_EQ(stream->Size(), 5);
    EXPECT_EQ(stream->Position(), 5);
  }
  // The file's bytes are checked by reading them back from position 0.
  EXPECT_EQ(memory.DataString(), "abcde");
  file.SetPosition(0);
  char back[5];
  EXPECT_EQ(file.Read(back, 5), 5u);
  EXPECT_EQ(std::string(back, 5), "abcde");
#if !defined(__SANITIZE_ADDRESS__)
  // An allocation that cannot succeed is an error of our tree, not a crash.
  EXPECT_THROW(memory.SetSize(INT64_MAX / 2), EOutOfMemory);
#endif
}

// By default, opening empties an existing file at once, whether it held text or nothing.
// TBlkFileOpen::Keep keeps the bytes, reports their size and starts at position 0, so writing
// after SetPosition(3) gives "new+more", 8 bytes.
TEST(BlkStreams, AFileStreamEmptiesOrKeepsAnExistingFile) {
  testsupport::TempFolder folder;
  const std::string path = folder.File("out.bin");
  for (const char* before : {"older and longer content", ""}) {
    {
      std::FILE* file = std::fopen(path.c_str(), "wb");
      std::fputs(before, file);
      std::fclose(file);
    }
    {
      TBlkFileStream stream(path);
      EXPECT_EQ(std::filesystem::file_size(path), 0u) << before;
      stream.Write("new", 3);
    }
    // Checked after the block closes, so the stream's destruction has put its 3 bytes on disk.
    EXPECT_EQ(std::filesystem::file_size(path), 3u) << before;
  }
  {
    // Kept, as a resumed download continues it: the size is the file's, the
    // position the start.
    TBlkFileStream stream(path, TBlkFileOpen::Keep);
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_EQ(stream.Position(), 0);
    stream.SetPosition(3);
    stream.Write("+more", 5);
    stream.Close();
  }
  {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Zeroed and larger than needed, so the read reports the true length 8 and STREQ sees a
    // terminated string.
    char back[16] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, file), 8u);
    std::fclose(file);
    EXPECT_STREQ(back, "new+more");
  }
  // A path inside a folder that does not exist fails in the constructor with EFileError.
  EXPECT_THROW(TBlkFileStream(folder.File("missing/out.bin")), EFileError);
}

// 200 blocks of 100000 bytes make 20000000. Writing "X" at position 1 afterwards, then flushing
// and reading from 0, must show the overwrite in place and leave the size unchanged.
TEST(BlkStreams, FileWritesLandWherePositionedAndTheirFailuresAreRaised) {
  testsupport::TempFolder folder;
  const std::string path = folder.File("out.bin");
  {
    // More than the writer's memory holds, with a write back over written bytes.
    TBlkFileStream file(path);
    const std::string block(100000, 'a');
    for (int i = 0; i < 200; ++i) file.Write(block.data(), block.size());
    file.SetPosition(1);
    file.Write("X", 1);
    file.Flush();
    file.SetPosition(0);
    char back[3];
    EXPECT_EQ(file.Read(back, 3), 3u);
    EXPECT_EQ(std::string(back, 3), "aXa");
    EXPECT_EQ(file.Size(), 20000000);
  }
  // After destruction, the file on disk holds the same 20000000 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 20000000u);
  // A write the disk refuses is raised by a later write or by Flush, with the
  // text a direct write would have had.
  const std::string result = testsupport::RunWithFileSizeLimit(64 * 1024, [&] {
    // Opening without Keep empties the 20 MB file, so the writes start at 0 and the 64 KiB limit
    // is reached on the third 32768-byte block.
    TBlkFileStream file(path);
    const std::string block(32768, 'b');
    try {
      for (int i = 0; i < 100; ++i) file.Write(block.data(), block.size());
      file.Flush();
    } catch (const EFileError& e) {
      return std::string(e.Message());
    }
    return std::string("no error");
  });
  // The expected text quotes the path and ends with the system's description of the size-limit
  // error.
  EXPECT_EQ(result, "Cannot write to file \"" + path + "\". File too large");
}

// A message is "Socket Error # " with the code, then CRLF, then a description. The description for
// 10035 keeps a trailing space, and an unknown code such as 12345 gets nothing after the CRLF.
TEST(BlkExceptions, SocketErrorsCarryCodeAndText) {
  EBlkSocketError refused(10061);
  EXPECT_EQ(refused.Message(), "Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(refused.LastError(), 10061);
  EXPECT_STREQ(refused.ClassName(), "EBlkSocketError");
  EXPECT_EQ(EBlkSocketError(10035).Message(), "Socket Error # 10035\r\nOperation would block. ");
  EXPECT_EQ(EBlkSocketError(12345).Message(), "Socket Error # 12345\r\n");
  EBlkHTTPProtocolException reply("HTTP/1.1 404 Not Found", 404, "page");
  EXPECT_STREQ(reply.ClassName(), "EBlkHTTPProtocolException");
  // The HTTP reply exception must be reachable as an EBlkException, which the dynamic_cast checks.
  EXPECT_NE(dynamic_cast<const EBlkException*>(&reply), nullptr);
}

}  // namespace
