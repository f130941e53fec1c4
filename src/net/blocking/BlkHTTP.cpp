#include "net/blocking/BlkHTTP.h"

#include "net/blocking/BlkExceptions.h"
#include "net/blocking/BlkStreams.h"

TBlkCustomHTTP::TBlkCustomHTTP() = default;

TBlkCustomHTTP::~TBlkCustomHTTP() = default;

void TBlkCustomHTTP::Get(const AnsiString& url, TBlkStream& stream) {
  const int64_t startPosition = stream.Position();
  authRetries_ = 0;
  authProxyRetries_ = 0;
  request_.URL = url;
  request_.Method = "GET";
  response_.ContentStream = &stream;
  try {
    bool more = true;
    while (more) {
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
          throw EBlkException("Undefined situation");
      }
    }
  } catch (...) {
    if (!KeepAlive()) CloseConnection();
    throw;
  }
  if (!KeepAlive()) CloseConnection();
  redirectCount_ = 0;
}

bool TBlkCustomHTTP::KeepAlive() {
  if (!IsOpen()) return false;
  AnsiString connection = blk::Trim(response_.Connection);
  AnsiString proxyConnection = blk::Trim(response_.ProxyConnection);
  if (ProtocolVersion == TBlkHTTPProtocolVersion::pv1_1) {
    return !blk::SameText(connection, "CLOSE") && !blk::SameText(proxyConnection, "CLOSE");
  }
  return blk::SameText(connection, "KEEP-ALIVE") || blk::SameText(proxyConnection, "KEEP-ALIVE");
}

void TBlkCustomHTTP::PrepareTarget() {
  TBlkURI uri(request_.URL);
  if (!uri.Username.empty()) {
    request_.Username = uri.Username;
    request_.Password = uri.Password;
  }
  url_.Username = request_.Username;
  url_.Password = request_.Password;
  if (!uri.Path.empty() && uri.Path[0] == '/') {
    url_.Path = uri.Path;
  } else {
    url_.Path = blk::ResolvePath(url_.Path + uri.Path);
  }
  url_.Document = uri.Document;
  url_.Query = uri.Query;
  url_.Fragment = uri.Fragment;
  if (!uri.Host.empty()) url_.Host = uri.Host;
  url_.Protocol = uri.Protocol.empty() ? "http" : uri.Protocol;
  if (!uri.Port.empty()) {
    url_.Port = uri.Port;
  } else {
    int64_t current;
    if (!blk::TryStrToInt(url_.Port, current) || current == 0 || current == 80 || current == 443) {
      if (blk::SameText(url_.Protocol, "http")) {
        url_.Port = "80";
      } else if (blk::SameText(url_.Protocol, "https")) {
        url_.Port = "443";
      } else {
        throw EBlkUnknownProtocol("");
      }
    }
  }
  target_ = url_.Path + url_.Document + url_.Query;
  request_.Host = url_.Port == "80" ? url_.Host : url_.Host + ":" + url_.Port;
}

void TBlkCustomHTTP::ConnectAndSend() {
  int64_t port = blk::StrToInt(url_.Port);
  if (!blk::SameText(Host, url_.Host) || Port != port) {
    if (IsOpen()) CloseConnection();
    Host = url_.Host;
    Port = static_cast<int32_t>(port);
  }
  // There is no TLS handler in this client.
  if (blk::SameText(url_.Protocol, "HTTPS")) throw EBlkIOHandlerPropInvalid("IOHandler value is not valid");
  if (ProtocolVersion == TBlkHTTPProtocolVersion::pv1_0 && request_.Connection.empty()) {
    request_.Connection = "keep-alive";
  }
  if (!KeepAlive()) CloseConnection();
  FillInput(false, 1, false);
  if (!IsOpen()) OpenConnection(ReadTimeout);
  WriteRequest();
}

void TBlkCustomHTTP::WriteRequest() {
  request_.SetHeaders();
  if (cookieManager_) {
    AnsiString cookies = cookieManager_->CookieHeader(url_.Host);
    if (!cookies.empty()) request_.RawHeaders.Add("Cookie: " + cookies);
  }
  const char* version = ProtocolVersion == TBlkHTTPProtocolVersion::pv1_1 ? "1.1" : "1.0";
  HoldWrites(-1);
  try {
    SendLine(request_.Method + " " + target_ + " HTTP/" + version);
    for (const AnsiString& line : request_.RawHeaders.FoldedLines()) {
      if (!line.empty()) SendLine(line);
    }
    SendLine("");
  } catch (...) {
    try {
      ReleaseWrites();
    } catch (const Exception&) {
    }
    throw;
  }
  ReleaseWrites();
}

void TBlkCustomHTTP::ReadResult() {
  do {
    response_.ResponseText = ReadTextLine();
    ReadReplyHeaders();
    StoreCookies();
  } while (response_.ResponseCode() == 100);
}

void TBlkCustomHTTP::ReadReplyHeaders() {
  response_.RawHeaders.Clear();
  try {
    for (AnsiString line = ReadTextLine(); !line.empty(); line = ReadTextLine()) {
      response_.RawHeaders.Add(line);
    }
  } catch (const EBlkConnClosedGracefully&) {
    CloseConnection();
  }
  response_.ProcessHeaders();
}

void TBlkCustomHTTP::StoreCookies() {
  if (!AllowCookies) return;
  if (!cookieManager_) cookieManager_ = std::make_unique<TBlkCookieManager>();
  for (const char* name : {"Set-cookie", "Set-cookie2"}) {
    for (const AnsiString& value : response_.RawHeaders.AllValues(name)) {
      cookieManager_->AddCookie(value, url_.Host);
    }
  }
}

TBlkHTTPWhatsNext TBlkCustomHTTP::DecideNext() {
  const int32_t code = response_.ResponseCode();
  if ((code / 100 == 3 && code != 304) || !response_.Location.empty()) {
    AnsiString location = response_.Location;
    AnsiString method = request_.Method;
    TBlkHTTPWhatsNext next;
    if (HandleRedirects && redirectCount_ < RedirectMaximum) {
      bool handled = true;
      if (OnRedirect) OnRedirect(this, location, method, redirectCount_, handled);
      if (!handled) RaiseReplyError();
      request_.URL = location;
      request_.Method = method;
      next = TBlkHTTPWhatsNext::wnGoToURL;
    } else {
      bool handled = HandleRedirects;
      if (OnRedirect) OnRedirect(this, location, method, redirectCount_, handled);
      if (!handled) RaiseReplyError();
      response_.Location = location;
      next = TBlkHTTPWhatsNext::wnJustExit;
    }
    if (IsOpen()) DropBody(RedirectBodyTimeout);
    return next;
  }
  // No authentication scheme is built in, so 401 and 407 are errors like the rest.
  if (code / 100 != 2) RaiseReplyError();
  if (!IsOpen()) return TBlkHTTPWhatsNext::wnDontKnow;
  if (code != 204) ReadBody();
  return TBlkHTTPWhatsNext::wnJustExit;
}

void TBlkCustomHTTP::ReadBodyInto(TBlkStream& stream, int32_t timeout) {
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
    ReadBodyInto(sink, timeout);
  } catch (const Exception&) {
  }
}

void TBlkCustomHTTP::RaiseReplyError() {
  TBlkMemoryStream body;
  ReadBodyInto(body, ErrorBodyTimeout);
  throw EBlkHTTPProtocolException(response_.ResponseText, response_.ResponseCode(), body.DataString());
}

namespace {

// A chunk size: the hexadecimal number before the first blank; 0 when the
// text is not one.
int64_t ChunkSize(const AnsiString& line) {
  AnsiString digits = line.substr(0, line.find(' '));
  if (digits.empty() || digits.size() > 15) return 0;
  int64_t size = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    size = size * 16 + digit;
  }
  return size;
}

}  // namespace

void TBlkCustomHTTP::ReadBody() {
  TBlkStream* stream = response_.ContentStream;
  if (!stream) return;
  if (response_.ContentLength > 0) {
    try {
      ReadToStream(*stream, response_.ContentLength, false);
    } catch (const EBlkConnClosedGracefully&) {
      // Cut short: the complete blocks received are kept.
    }
    return;
  }
  if (response_.RawHeaders.Values("Transfer-Encoding").find("chunked") != AnsiString::npos) {
    DoStatus(TBlkStatus::hsStatusText, "Chunk Started");
    for (int64_t size = ChunkSize(ReadTextLine()); size > 0; size = ChunkSize(ReadTextLine())) {
      ReadToStream(*stream, size, false);
      ReadTextLine();
    }
    ReadTextLine();
    return;
  }
  if (response_.ContentLength < 0) ReadToStream(*stream, -1, true);
}
