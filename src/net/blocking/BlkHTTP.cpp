/*
 * Implements the GET cycle of the HTTP client. Get loops over PrepareTarget, ConnectAndSend,
 * ReadResult and DecideNext, and repeats after each redirect with the output stream cut back to
 * where it started. PrepareTarget merges each URL into url_, resolving relative paths against the
 * previous one, and builds the request target. ReadResult reads the status and headers under one
 * size cap, and DecideNext follows a redirect, raises through RaiseReplyError or reads the body.
 * Any failure other than a reply error closes the connection, so unread bytes never meet the next
 * request.
 */
#include "net/blocking/BlkHTTP.h"

#include <algorithm>
#include <cstdint>

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkStreams.h"
#include "platform/AsciiText.h"
#include "platform/HttpLimits.h"
#include "platform/RequestTarget.h"

TBlkCustomHTTP::TBlkCustomHTTP() { MaxLineLength = static_cast<int32_t>(platform::kMaxHttpHeaderLine); }

TBlkCustomHTTP::~TBlkCustomHTTP() = default;

void TBlkCustomHTTP::Get(const AnsiString& url, TBlkStream& stream) {
  // The body is written from the stream's current position; each redirect truncates back to it, so
  // only the last reply's body stays.
  const int64_t startPosition = stream.Position();
  authRetries_ = 0;
  authProxyRetries_ = 0;
  request_.URL = url;
  request_.Method = "GET";
  response_.ContentStream = &stream;
  bodyCutShort_ = false;
  try {
    bool more = true;
    while (more) {
      // Counts every request of this Get, the first included; the count is reset only at the end
      // of a Get that succeeds.
      ++redirectCount_;
      PrepareTarget();
      ConnectAndSend();
      ReadResult();
      switch (DecideNext()) {
        case TBlkHTTPWhatsNext::wnGoToURL:
          stream.SetSize(startPosition);
          stream.SetPosition(startPosition);
          authRetries_ = 0;
          authProxyRetries_ = 0;
          break;
        case TBlkHTTPWhatsNext::wnJustExit:
          more = false;
          break;
        case TBlkHTTPWhatsNext::wnDontKnow:
          // Reached when a 2xx reply arrives but the connection is no longer open (see
          // DecideNext).
          throw EBlkException("Undefined situation");
      }
    }
  } catch (const EBlkHTTPProtocolException&) {
    // RaiseReplyError closed the connection unless the body was read whole.
    if (!KeepAlive()) CloseConnection();
    throw;
  } catch (...) {
    // Whatever was left unread of this reply must not meet the next request.
    CloseConnection();
    throw;
  }
  // Even after success the connection is closed when the response headers or protocol version rule
  // out reuse.
  if (!KeepAlive()) CloseConnection();
  redirectCount_ = 0;
}

bool TBlkCustomHTTP::KeepAlive() {
  if (!IsOpen()) return false;
  AnsiString connection = platform::Trim(response_.Connection);
  AnsiString proxyConnection = platform::Trim(response_.ProxyConnection);
  // HTTP/1.1 keeps the connection unless either header says close; 1.0 drops it unless either says
  // keep-alive. Both checks trim the value and ignore case.
  if (ProtocolVersion == TBlkHTTPProtocolVersion::pv1_1) {
    return !platform::SameText(connection, "CLOSE") && !platform::SameText(proxyConnection, "CLOSE");
  }
  return platform::SameText(connection, "KEEP-ALIVE") || platform::SameText(proxyConnection, "KEEP-ALIVE");
}

void TBlkCustomHTTP::PrepareTarget() {
  TBlkURI uri(request_.URL);
  // Credentials in the new URL replace the stored ones; otherwise the previous request's
  // credentials stay.
  if (!uri.Username.empty()) {
    request_.Username = uri.Username;
    request_.Password = uri.Password;
  }
  url_.Username = request_.Username;
  url_.Password = request_.Password;
  // An absolute path replaces the old one, while a relative one, such as a redirect to "img/a", is
  // appended to the previous path and resolved.
  if (!uri.Path.empty() && uri.Path[0] == '/') {
    url_.Path = uri.Path;
  } else {
    url_.Path = blk::ResolvePath(url_.Path + uri.Path);
  }
  url_.Document = uri.Document;
  url_.Query = uri.Query;
  url_.Fragment = uri.Fragment;
  // A URL without a host keeps the previous host, so relative redirects stay on the same server.
  if (!uri.Host.empty()) url_.Host = uri.Host;
  url_.Protocol = uri.Protocol.empty() ? "http" : uri.Protocol;
  if (!uri.Port.empty()) {
    url_.Port = uri.Port;
  } else {
    int64_t current;
    // A port carried over from the previous URL is kept unless it is 0, 80, 443 or unreadable. In
    // those cases the scheme's default is taken, and any scheme other than http or https is
    // refused.
    if (!blk::TryStrToInt(url_.Port, current) || current == 0 || current == 80 || current == 443) {
      if (platform::SameText(url_.Protocol, "http")) {
        url_.Port = "80";
      } else if (platform::SameText(url_.Protocol, "https")) {
        url_.Port = "443";
      } else {
        throw EBlkUnknownProtocol("");
      }
    }
  }
  // Only port 80 is left out of the Host value; https keeps ":443".
  request_.Host = url_.Port == "80" ? url_.Host : url_.Host + ":" + url_.Port;
  target_ = platform::WireRequestTarget(url_.Path + url_.Document + url_.Query);
  // Through a proxy the request line carries the absolute URL.
  if (!ProxyParams.ProxyServer.empty()) target_ = url_.Protocol + "://" + request_.Host + target_;
}

void TBlkCustomHTTP::ConnectAndSend() {
  const bool viaProxy = !ProxyParams.ProxyServer.empty();
  const AnsiString host = viaProxy ? ProxyParams.ProxyServer : url_.Host;
  const int64_t port = viaProxy ? ProxyParams.ProxyPort : blk::StrToInt(url_.Port);
  // A change of host (compared without case) or of port closes the open connection before the new
  // target is recorded.
  if (!platform::SameText(Host, host) || Port != port) {
    if (IsOpen()) CloseConnection();
    Host = host;
    Port = static_cast<int32_t>(port);
  }
  // There is no TLS handler in this client.
  if (platform::SameText(url_.Protocol, "HTTPS"))
    throw EBlkIOHandlerPropInvalid("IOHandler value is not valid");
  // HTTP/1.0 asks for keep-alive unless a Connection value is already set.
  if (ProtocolVersion == TBlkHTTPProtocolVersion::pv1_0 && request_.Connection.empty()) {
    request_.Connection = "keep-alive";
  }
  // Reuse is judged from the previous response's headers.
  if (!KeepAlive()) CloseConnection();
  FillInput(false, 1, false);
  // Connects only when nothing is open, as on the first request or after one of the closes above.
  if (!IsOpen()) OpenConnection(ReadTimeout);
  WriteRequest();
}

void TBlkCustomHTTP::WriteRequest() {
  request_.SetHeaders();
  if (!ProxyParams.ProxyServer.empty() && ProxyParams.BasicAuthentication)
    request_.RawHeaders.Add("Proxy-Authorization: Basic " +
                            BlkBase64(ProxyParams.ProxyUsername + ":" + ProxyParams.ProxyPassword));
  if (cookieManager_) {
    AnsiString cookies = cookieManager_->CookieHeader(url_.Host);
    if (!cookies.empty()) request_.RawHeaders.Add("Cookie: " + cookies);
  }
  const char* version = ProtocolVersion == TBlkHTTPProtocolVersion::pv1_1 ? "1.1" : "1.0";
  // The request line and headers are gathered while writes are held and go out at ReleaseWrites.
  HoldWrites(-1);
  try {
    SendLine(request_.Method + " " + target_ + " HTTP/" + version);
    for (const AnsiString& line : request_.RawHeaders.FoldedLines()) {
      // An empty folded line is skipped because it would end the header block early.
      if (!line.empty()) SendLine(line);
    }
    SendLine("");
  } catch (...) {
    // Held writes are released on failure too; an Exception from that release is dropped so the
    // original error propagates.
    try {
      ReleaseWrites();
    } catch (const Exception&) {
    }
    throw;
  }
  ReleaseWrites();
}

void TBlkCustomHTTP::ReadResult() {
  // The cap counts the interim replies too, so endless ones end as well.
  size_t headerBytes = 0;
  int32_t code;
  do {
    // headerBytes adds each line's length plus two for CRLF, summed over the status and header
    // lines of every reply read here.
    response_.ResponseText = ReadHeaderLine(headerBytes);
    ReadReplyHeaders(headerBytes);
    StoreCookies();
    code = response_.ResponseCode();
    // Interim replies (100 Continue, 103 Early Hints, ...) precede the real
    // one; 101 would switch protocols, which a GET never asks for.
  } while (code / 100 == 1 && code != 101);
}

AnsiString TBlkCustomHTTP::ReadHeaderLine(size_t& headerBytes) {
  AnsiString line = ReadTextLine();
  headerBytes += line.size() + 2;
  // The limit applies to the running total, not to a single line.
  if (headerBytes > platform::kMaxHttpHeader) throw EBlkMalformedReply("HTTP header too large");
  return line;
}

void TBlkCustomHTTP::ReadReplyHeaders(size_t& headerBytes) {
  response_.RawHeaders.Clear();
  try {
    for (AnsiString line = ReadHeaderLine(headerBytes); !line.empty(); line = ReadHeaderLine(headerBytes)) {
      response_.RawHeaders.Add(line);
    }
  } catch (const EBlkConnClosedGracefully&) {
    // A server that closes right after its headers leaves them usable: the connection is closed
    // and the headers are still processed.
    CloseConnection();
  }
  response_.ProcessHeaders();
}

void TBlkCustomHTTP::StoreCookies() {
  if (!AllowCookies) return;
  // The manager is created on the first reply read while AllowCookies is set; until then no Cookie
  // header is sent.
  if (!cookieManager_) cookieManager_ = std::make_unique<TBlkCookieManager>();
  for (const char* name : {"Set-cookie", "Set-cookie2"}) {
    for (const AnsiString& value : response_.RawHeaders.AllValues(name)) {
      // Cookies are stored under the request's host.
      cookieManager_->AddCookie(value, url_.Host);
    }
  }
}

TBlkHTTPWhatsNext TBlkCustomHTTP::DecideNext() {
  const int32_t code = response_.ResponseCode();
  // Any 3xx except 304, or any reply carrying a Location, is treated as a redirect.
  if ((code / 100 == 3 && code != 304) || !response_.Location.empty()) {
    AnsiString location = response_.Location;
    AnsiString method = request_.Method;
    TBlkHTTPWhatsNext next;
    // Within the limit the redirect is followed unless OnRedirect clears handled; the handler may
    // also change the location and the method.
    if (HandleRedirects && redirectCount_ < RedirectMaximum) {
      bool handled = true;
      if (OnRedirect) OnRedirect(this, location, method, redirectCount_, handled);
      if (!handled) RaiseReplyError();
      request_.URL = location;
      request_.Method = method;
      next = TBlkHTTPWhatsNext::wnGoToURL;
    } else {
      // Past the limit, or with HandleRedirects off, handled starts as HandleRedirects. A handler
      // that accepts ends Get with the redirect reply and its Location kept.
      bool handled = HandleRedirects;
      if (OnRedirect) OnRedirect(this, location, method, redirectCount_, handled);
      if (!handled) RaiseReplyError();
      response_.Location = location;
      next = TBlkHTTPWhatsNext::wnJustExit;
    }
    // The redirect body is read and dropped so the connection can carry the next request.
    if (IsOpen()) DropBody(RedirectBodyTimeout);
    return next;
  }
  // No authentication scheme is built in, so 401 and 407 are errors like the rest.
  if (code / 100 != 2) RaiseReplyError();
  if (!IsOpen()) return TBlkHTTPWhatsNext::wnDontKnow;
  if (OnHeadersAvailable) OnHeadersAvailable(this);
  // A 204 reply has no body to read.
  if (code != 204) ReadBody();
  return TBlkHTTPWhatsNext::wnJustExit;
}

void TBlkCustomHTTP::ReadBodyInto(TBlkStream& stream, int32_t timeout) {
  // The timeout and target stream are swapped for one body read and restored on both the normal
  // and the exception path.
  const int32_t savedTimeout = ReadTimeout;
  TBlkStream* savedStream = response_.ContentStream;
  ReadTimeout = timeout;
  response_.ContentStream = &stream;
  try {
    ReadBody();
  } catch (...) {
    ReadTimeout = savedTimeout;
    response_.ContentStream = savedStream;
    throw;
  }
  ReadTimeout = savedTimeout;
  response_.ContentStream = savedStream;
}

void TBlkCustomHTTP::DropBody(int32_t timeout) {
  TBlkNullStream sink;
  try {
    // Any failure closes the connection instead of propagating.
    ReadBodyInto(sink, timeout);
  } catch (const Exception&) {
    // The rest of the body would be read as the next reply.
    CloseConnection();
  }
}

namespace {

// Keeps the first bytes of an error page and stops the transfer (by raising)
// once it would hold more, so an endless one never grows memory.
class TBlkCappedStream : public TBlkStream {
 public:
  explicit TBlkCappedStream(size_t cap) : cap_(cap) {}
  void SetSize(int64_t size) override {
    size_ = std::max<int64_t>(size, 0);
    if (position_ > size_) position_ = size_;
  }
  void Write(const void* data, size_t count) override {
    // Example: a cap of 1000 with 900 kept and a 300-byte write keeps 100 more, then raises.
    if (static_cast<size_t>(position_) + count > cap_) {
      kept_.append(static_cast<const char*>(data), cap_ - kept_.size());
      throw EBlkException("Error reply body over its limit");
    }
    kept_.append(static_cast<const char*>(data), count);
    position_ += static_cast<int64_t>(count);
    size_ = std::max(size_, position_);
  }
  // Reads yield nothing; this stream only collects.
  size_t Read(void*, size_t) override { return 0; }
  const AnsiString& Kept() const { return kept_; }

 private:
  size_t cap_;
  AnsiString kept_;
};

}  // namespace

void TBlkCustomHTTP::RaiseReplyError() {
  // The status is the error, whatever happens to the body after it: a body
  // that times out, breaks off or never ends only shortens ReplyBody.
  TBlkCappedStream body(kMaxErrorBody);
  try {
    // Any exception while reading, the cap's own included, closes the connection and ends the
    // read.
    ReadBodyInto(body, ErrorBodyTimeout);
  } catch (...) {
    CloseConnection();
  }
  // The error carries the status line, its code and whatever body was kept.
  throw EBlkHTTPProtocolException(response_.ResponseText, response_.ResponseCode(), body.Kept());
}

namespace {

// A chunk size: hexadecimal digits up to a ';' (extensions, ignored) or a
// blank. Raises EBlkMalformedReply for a line that does not start with one or
// a size past 63 bits.
int64_t ChunkSize(const AnsiString& line) {
  // Leading blanks are skipped; a blank line leaves start at the end and is refused.
  size_t i = line.find_first_not_of(" \t");
  if (i == AnsiString::npos) i = line.size();
  const size_t start = i;
  uint64_t size = 0;
  bool fits = true;
  for (; i < line.size() && platform::HexDigitValue(line[i]) >= 0; ++i) {
    // fits turns false when one more digit would pass 63 bits: 7fffffffffffffff passes, while a
    // 16-digit size starting with 8 or higher is refused.
    if (size > (static_cast<uint64_t>(INT64_MAX) >> 4)) fits = false;
    size = size << 4 | static_cast<uint64_t>(platform::HexDigitValue(line[i]));
  }
  // After the digits only the end of the line, ';' or a blank may follow: "1a;name=x" gives 26 and
  // "1g" is refused.
  const bool ended = i == line.size() || line[i] == ';' || line[i] == ' ' || line[i] == '\t';
  if (i == start || !ended || !fits) {
    throw EBlkMalformedReply("Invalid chunk size \"" + line.substr(0, std::min<size_t>(line.size(), 40)) +
                             "\"");
  }
  return static_cast<int64_t>(size);
}

}  // namespace

void TBlkCustomHTTP::ReadBody() {
  TBlkStream* stream = response_.ContentStream;
  if (!stream) return;
  // A framing problem found while processing headers stops the body read before any byte is taken.
  if (!response_.FramingError.empty()) throw EBlkMalformedReply(response_.FramingError);
  if (response_.Chunked) {
    ReadChunkedBody(*stream);
  } else if (response_.ContentLength > 0) {
    try {
      // A known length is read exactly; a close before the end sets bodyCutShort_ and keeps what
      // arrived instead of raising.
      ReadToStream(*stream, response_.ContentLength, false);
    } catch (const EBlkConnClosedGracefully&) {
      // Cut short: the complete blocks received are kept.
      bodyCutShort_ = true;
    }
  } else if (response_.ContentLength < 0) {
    // A ContentLength of 0 reads no body; a negative one reads with size -1.
    ReadToStream(*stream, -1, true);
  }
}

void TBlkCustomHTTP::ReadChunkedBody(TBlkStream& stream) {
  DoStatus(TBlkStatus::hsStatusText, "Chunk Started");
  // A zero size ends the chunk data; each chunk's bytes go straight to the stream.
  for (int64_t size = ChunkSize(ReadTextLine()); size > 0; size = ChunkSize(ReadTextLine())) {
    ReadToStream(stream, size, false);
    // Data longer than its size would otherwise be taken for the next size.
    if (!ReadTextLine().empty()) throw EBlkMalformedReply("Chunk data longer than its size");
  }
  // Trailer fields, up to the empty line, are read and dropped.
  size_t trailerBytes = 0;
  // Trailer lines get a fresh header-size cap of their own.
  while (!ReadHeaderLine(trailerBytes).empty()) {
  }
}
