// Feeds arbitrary texts to the URL rules: the input is a URL, a Location
// value and an extension, separated by line feeds. The URL is split (also
// against the Location as base), the client prepares a request for it and
// then follows the Location as a relocation would, on a kept and on a new
// connection. Every document name that comes out, also after the content-type
// adjustment and an extension change, must be a plain file name: not empty,
// not "." or "..", no '/' or '\', no control byte, no drive form.
#include <QCoreApplication>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/async/HttpClient.h"
#include "net/async/Url.h"
#include "platform/qt/QtEventLoop.h"

namespace net {

// The seam into the client's relocation steps; nothing connects.
class HttpClientProbe {
 public:
  static void Follow(THttpClient& c, const AnsiString& url, const AnsiString& location, bool sameConnection,
                     std::vector<AnsiString>& names) {
    c.Handle();
    c.URL = url;
    c.PrepareRequest(THttpRequest::httpGET);
    names.push_back(c.DocumentName());
    c.locationPending_ = true;
    c.ResolveLocation(location);
    if (c.locationPending_) {  // a Location without host is refused
      c.LocationChangeMaxCount = INT_MAX;
      c.CountRelocation(sameConnection);
      names.push_back(c.DocumentName());
    }
    c.Abort();  // cancels the posted reconnect: the client is ready, so nothing else runs
    QCoreApplication::sendPostedEvents();  // a cancelled message still waits in the queue
  }
};

}  // namespace net

namespace {

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
    return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

void Check(const std::string& name, size_t maxSize) {
  if (!IsPlainName(name) || name.size() > maxSize) std::abort();
}

std::string Part(const std::string& text, size_t& pos) {
  if (pos > text.size()) return {};
  size_t end = text.find('\n', pos);
  if (end == std::string::npos) end = text.size();
  std::string part = text.substr(pos, end - pos);
  pos = end + 1;
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_url";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static platform::QtEventLoop loop;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace net;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  const std::string url = Part(input, pos);
  const std::string location = Part(input, pos);
  const std::string ext = Part(input, pos);

  std::vector<AnsiString> names;
  for (const std::string& base : {std::string(), location}) {
    AnsiString proto, user, password, host, port, path = base;
    SplitUrl(url, proto, user, password, host, port, path);
    DefaultPort(proto, port);
    UrlDirectory(path);
    names.push_back(DeriveDocumentName(path));
  }
  names.push_back(DeriveDocumentName(url));
  names.push_back(DeriveDocumentName(location));
  {
    struct Cleanup {
      ~Cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    } cleanup;  // runs after the clients are gone: their hidden windows are deleted later
    for (bool sameConnection : {false, true}) {
      THttpClient client;
      HttpClientProbe::Follow(client, url, location, sameConnection, names);
    }
  }

  for (const AnsiString& name : names) {
    Check(name, 255);
    Check(AdjustDocumentName(name, "text/html"), 255 + 4);
    AnsiString changed = name;
    ReplaceExtension(changed, ext);
    Check(changed, name.size() + 1 + ext.size());
  }
  return 0;
}
