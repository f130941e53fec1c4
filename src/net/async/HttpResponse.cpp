// The response side of THttpClient: receiving, the header reader, the body
// reader (chunked bodies in HttpChunks.cpp), and the end of a response.
#include <algorithm>
#include <cstring>

#include "net/async/HttpClient.h"
#include "net/async/Url.h"
#include "platform/AsciiText.h"
#include "platform/Clock.h"

namespace net {

namespace {

// Accepts an optional sign and decimal digits only, so "", "+", "12 " and "0x1F" all give false
// with value left untouched; the result is written only on success.
bool ParseInt64(const AnsiString& text, int64_t& value) {
  if (text.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    // Stops before v * 10 + 9 could pass UINT64_MAX, so a long run of digits fails instead of
    // wrapping.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // Caps both signs at INT64_MAX, so "-9223372036854775808" is rejected even though it would fit.
  if (v > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

void THttpClient::SocketDataAvailable() {
  // Keeps at least 8192 free bytes, plus one more for the terminating NUL stored after each read.
  if (rcvBuf_.size() - rcvCnt_ < 8192) rcvBuf_.resize(rcvCnt_ + 8193);
  int len = socket_->Receive(rcvBuf_.data() + rcvCnt_, static_cast<int>(rcvBuf_.size() - rcvCnt_ - 1));
  // The read still happens so the socket is drained; its bytes are then dropped.
  if (requestType_ == THttpRequest::httpABORT) return;  // no request was ever started
  if (len <= 0) return;
  lastActivityTick_ = platform::GetTickCount();
  rcvCnt_ += static_cast<size_t>(len);
  rcvBuf_[rcvCnt_] = 0;
  ProcessReceived();
}

// Drops n bytes from the front; n is clamped to what is held, so asking for more just empties the
// buffer.
void THttpClient::ConsumeBuffer(size_t n) {
  n = std::min(n, rcvCnt_);
  if (n == 0) return;
  std::memmove(rcvBuf_.data(), rcvBuf_.data() + n, rcvCnt_ - n);
  rcvCnt_ -= n;
  rcvBuf_[rcvCnt_] = 0;
  // The already-scanned mark moves with the front: scanFrom_ 100 and n 40 leave 60, and n 120
  // leaves 0.
  scanFrom_ = scanFrom_ > n ? scanFrom_ - n : 0;
}

void THttpClient::ClearBuffer() {
  rcvCnt_ = 0;
  scanFrom_ = 0;
}

// Only the first call does anything. Later calls, and calls once the client is ready, return at
// once because of the state check.
void THttpClient::FailResponse(uint16_t code, const AnsiString& reason) {
  if (state_ == THttpState::httpReady || state_ == THttpState::httpAborting) return;  // already ending
  SetState(THttpState::httpAborting);  // bytes still on their way are dropped
  locationPending_ = false;
  lineHandler_ = LineHandler::None;
  requestDoneError_ = code;
  reasonPhrase_ = reason;
  ClearBuffer();
  // The peer may still be sending: drop the connection rather than drain it.
  socket_->OnSessionClosed = [this](TCustomAioSocket*, uint16_t err) { SocketSessionClosed(err); };
  // If Abort did not run the close handler (closeCount_ unchanged across the call), it is run here
  // directly so the request still ends.
  int closes = closeCount_;
  socket_->Abort();
  if (closes == closeCount_) SocketSessionClosed(0);
}

// Routes the buffered bytes by state and lineHandler_: to the body reader, to the line loop for a
// proxy reply or header, or to nowhere.
void THttpClient::ProcessReceived() {
  if (state_ == THttpState::httpWaitingBody) {
    // A HEAD reply never has a body, so anything after its header is discarded and the connection
    // is closed.
    if (requestType_ == THttpRequest::httpHEAD) {
      ClearBuffer();
      socket_->CloseDelayed();
      return;
    }
    DeliverBodyFromBuffer();
    if (lineHandler_ == LineHandler::None) {
      if (locationPending_)
        StartRelocation();
      else
        SetReady();
    }
    return;
  }
  if (lineHandler_ == LineHandler::None) {
    // Nobody waits for these bytes (a finished response, or a relocation on its way).
    ClearBuffer();
    if (!locationPending_) SetReady();
    return;
  }
  // Lines are taken from the front; the buffer moves once per read, and a
  // partial line is never scanned twice.
  size_t taken = 0;
  // Set when the buffer ends inside a line, so the next read scans only the new bytes for a line
  // feed.
  bool partial = false;
  while ((lineHandler_ == LineHandler::Header || lineHandler_ == LineHandler::ProxyReply) &&
         state_ != THttpState::httpWaitingBody && taken < rcvCnt_) {
    const char* start = rcvBuf_.data() + taken;
    const size_t avail = rcvCnt_ - taken;
    // Skips the part of the current line already searched in an earlier read.
    const size_t from = scanFrom_ > taken ? std::min(scanFrom_ - taken, avail) : 0;
    const char* lf = static_cast<const char*>(std::memchr(start + from, '\n', avail - from));
    if (!lf) {
      // A line at kMaxResponseLine may still wait for its CR LF. Only more than kMaxResponseLine +
      // 1 bytes without a line feed is refused.
      if (avail > kMaxResponseLine + 1) {  // room for the CR of a line at the limit
        FailResponse(10, "HTTP header line too long");
        return;
      }
      partial = true;
      break;
    }
    const size_t rawLen = static_cast<size_t>(lf - start) + 1;
    size_t lineLen = rawLen - 1;
    // A bare LF ends a line too. Only one CR before it is stripped.
    if (lineLen > 0 && start[lineLen - 1] == '\r') --lineLen;
    // Counts the raw bytes, CR LF included, toward kMaxResponseHeader for the whole header.
    headerBytes_ += rawLen;
    if (lineLen > kMaxResponseLine) {
      FailResponse(10, "HTTP header line too long");
      return;
    }
    if (headerBytes_ > kMaxResponseHeader) {
      FailResponse(10, "HTTP header too large");
      return;
    }
    AnsiString line(start, lineLen);
    // Copied out because the buffer may be consumed before the handler runs.
    std::string raw(start, rawLen);
    taken += rawLen;
    // The end of the header and a document without header read the buffer themselves.
    if (line.empty() || (headerLines_ == 0 && line[0] == '<')) {
      ConsumeBuffer(taken);
      taken = 0;
    }
    if (lineHandler_ == LineHandler::ProxyReply)
      ProxyReplyLine(line);
    else
      HeaderLine(line, raw.data(), raw.size());
    // FailResponse or ClearBuffer inside a handler may have emptied the buffer; clamping keeps the
    // final ConsumeBuffer in range.
    taken = std::min(taken, rcvCnt_);  // a handler may have ended the request
  }
  ConsumeBuffer(taken);
  // What is left after consuming is the unfinished line, known to hold no line feed.
  if (partial) scanFrom_ = rcvCnt_;
  // Covers a header whose body, or lack of one, finished within this same read.
  if (state_ == THttpState::httpWaitingBody || state_ == THttpState::httpBodyReceived) {
    if (lineHandler_ == LineHandler::None) {
      if (locationPending_)
        StartRelocation();
      else
        SetReady();
    }
  }
}

void THttpClient::ProxyReplyLine(const AnsiString& line) {
  if (!line.empty()) {
    // The first line is the status; the headers say nothing the tunnel needs.
    if (proxyStatusLine_.empty()) proxyStatusLine_ = line;
    return;
  }
  int status = 0;
  // Expects "HTTP/1.x" and then a code: "HTTP/1.1 200 Connection established" finds its digit at 9
  // and parses "200".
  if (proxyStatusLine_.rfind("HTTP/1.", 0) == 0) {
    size_t digit = proxyStatusLine_.find_first_of("0123456789", 8);
    if (digit != AnsiString::npos && digit + 3 <= proxyStatusLine_.size()) {
      int64_t value = 0;
      if (ParseInt64(proxyStatusLine_.substr(digit, 3), value)) status = static_cast<int>(value);
    }
  }
  // Any status outside 200..299, including 0 for an unreadable status line, refuses the tunnel.
  if (status < 200 || status > 299) {
    statusCode_ = status;
    FailResponse(12, "HTTP proxy refused the tunnel: " +
                         (proxyStatusLine_.empty() ? AnsiString("no status line") : proxyStatusLine_));
    return;
  }
  // The target speaks only after our first bytes; anything here is not its.
  if (rcvCnt_ != 0) {
    FailResponse(10, "HTTP proxy sent data before the tunnel was used");
    return;
  }
  tunnelUp_ = true;
  proxyPassed_ = true;
  // The target's header gets its own kMaxResponseHeader budget, apart from the proxy reply.
  headerBytes_ = 0;
  lineHandler_ = LineHandler::Header;
  SetState(THttpState::httpWaitingHeader);
  // As on a direct connection: the request waits for the handshake.
  if (UseTls()) socket_->SslEnable = true;
  SendRequest();
  if (UseTls()) socket_->StartTlsOnConnection();
}

// Fires OnHeaderBegin at most once per request. On the first line it either takes a headerless
// document or reads the status line; later lines are fields until the empty line ends the header.
void THttpClient::HeaderLine(const AnsiString& line, const char* raw, size_t rawLen) {
  if (headerLines_ == 0) {
    proxyPassed_ = true;  // whatever answers, the proxy has passed the request on
    if (!headerBeginFired_) {
      headerBeginFired_ = true;
      if (OnHeaderBegin) OnHeaderBegin(this);
    }
    if (HeaderlessDocument(line, raw, rawLen)) return;
  }
  if (line.empty()) {
    EndOfHeader();
    return;
  }
  receivedHeader_.push_back(line);
  const bool statusLine = headerLines_ == 0;
  ++headerLines_;
  if (statusLine) {
    StatusLine(line);
    return;
  }
  HeaderField(line);
  if (OnHeaderData) OnHeaderData(this);
}

bool THttpClient::HeaderlessDocument(const AnsiString& line, const char* raw, size_t rawLen) {
  if (line.empty() || line[0] != '<') return false;
  // Compares at most nine lowercased characters, so "<HTML>" and "<!DOCTYPE html>" both match.
  AnsiString upper = platform::LowerCase(line.substr(0, 9));
  if (upper.rfind("<html>", 0) != 0 && upper.rfind("<!doctype", 0) != 0) return false;
  // A document without header: the line itself is the start of the body.
  if (contentType_.empty()) contentType_ = "text/html";
  SetState(THttpState::httpWaitingBody);
  lineHandler_ = LineHandler::Body;
  if (OnHeaderEnd) OnHeaderEnd(this);
  // An OnHeaderEnd handler may have ended the request; the body is then not delivered.
  if (state_ != THttpState::httpWaitingBody) return true;
  // The line was already consumed by ProcessReceived, so its raw bytes, CR LF included, are put
  // back in front of the rest of the buffer.
  std::string body(raw, rawLen);
  body.append(rcvBuf_.data(), rcvCnt_);
  if (rcvBuf_.size() < body.size() + 1) rcvBuf_.resize(body.size() + 8193);
  std::memcpy(rcvBuf_.data(), body.data(), body.size());
  rcvCnt_ = body.size();
  scanFrom_ = 0;
  rcvBuf_[rcvCnt_] = 0;
  DeliverBodyFromBuffer();
  return true;
}

// A first line that is not HTTP/1.0 or HTTP/1.1 is only announced. It still counts as a header
// line, so the lines after it are read as fields.
void THttpClient::StatusLine(const AnsiString& line) {
  if (line.rfind("HTTP/1.0", 0) != 0 && line.rfind("HTTP/1.1", 0) != 0) {
    if (OnDataPush2) OnDataPush2(this);
    if (OnHeaderData) OnHeaderData(this);
    return;
  }
  // Takes the "1.0" or "1.1" after "HTTP/".
  responseVersion_ = line.substr(5, 3);
  closeRequested_ = requestVer_ == "1.0" || responseVersion_ == "1.0";
  // "HTTP/1.1 404 Not Found" gives digit 9, code "404" and reason "Not Found". "HTTP/1.1 5" gives
  // code "5".
  size_t digit = line.find_first_of("0123456789", 9);
  AnsiString code = digit == AnsiString::npos ? AnsiString() : line.substr(digit, 3);
  int64_t value = 0;
  // A status line without a numeric code raises EConvertError out of the header reader.
  if (!ParseInt64(code, value)) throw EConvertError("'" + code + "' is not a valid integer value");
  statusCode_ = static_cast<int>(value);
  reasonPhrase_ = digit + 4 <= line.size() ? line.substr(digit + 4) : AnsiString();
  if (OnHeaderData) OnHeaderData(this);
}

void THttpClient::HeaderField(const AnsiString& line) {
  size_t colon = line.find(':');
  if (colon == AnsiString::npos) return;
  AnsiString name = platform::LowerCase(line.substr(0, colon));
  // Only spaces after the colon are skipped; trailing text of the value is kept.
  size_t v = colon + 1;
  while (v < line.size() && line[v] == ' ') ++v;
  AnsiString value = line.substr(v);
  if (name == "location") {
    if (FollowRelocation) {
      locationPending_ = true;
      ResolveLocation(value);
    } else {
      location_ = value;
    }
  } else if (name == "content-length") {
    // A value that does not parse resets the length to -1, which means unknown.
    if (!ParseInt64(platform::Trim(value), contentLength_)) contentLength_ = -1;
  } else if (name == "transfer-encoding") {
    transferEncoding_ = platform::LowerCase(value);
  } else if (name == "content-range") {
    size_t dash = value.find('-');
    size_t slash = value.find('/');
    // "bytes 0-499/1234" gives ContentRangeBegin "0" and ContentRangeEnd "499"; with no slash
    // after the dash the end is empty.
    ContentRangeBegin =
        value.size() > 6
            ? value.substr(6, dash == AnsiString::npos ? AnsiString::npos : dash - std::min(dash, size_t{6}))
            : AnsiString();
    ContentRangeEnd = dash != AnsiString::npos && slash != AnsiString::npos && slash > dash
                          ? value.substr(dash + 1, slash - dash - 1)
                          : AnsiString();
  } else if (name == "accept-ranges") {
    acceptRanges_ = value;
  } else if (name == "content-type") {
    contentType_ = platform::LowerCase(value);
  } else if (name == "www-authenticate" || name == "proxy-authenticate") {
    authChallenges_.push_back(value);
  } else if (name == "connection" || name == "proxy-connection") {
    // Only an exact "close" or "keep-alive" changes closeRequested_, and a later header overrides
    // an earlier one.
    AnsiString token = platform::LowerCase(platform::Trim(value));
    if (token == "close")
      closeRequested_ = true;
    else if (token == "keep-alive")
      closeRequested_ = false;
  } else if (name == "content-encoding") {
    contentEncoding_ = value;
  }
}

void THttpClient::EndOfHeader() {
  // Only a 1.1 "100" is interim. headerBytes_ is not reset, so the interim lines count toward
  // kMaxResponseHeader.
  if (statusCode_ == 100 && responseVersion_ == "1.1") {
    receivedHeader_.clear();  // an interim answer: the real header follows
    headerLines_ = 0;
    return;
  }
  if (OnHeaderEnd) OnHeaderEnd(this);
  // A handler left the client ready, so the rest of the response is ignored.
  if (state_ == THttpState::httpReady) {
    ClearBuffer();
    return;
  }
  const bool chunked = transferEncoding_ == "chunked";
  // Without Content-Length or chunking, statuses 1xx, 204, 301, 302 and 304 have no body. A 200 of
  // that kind is read until the connection closes.
  const bool noBody = contentLength_ == 0 || requestType_ == THttpRequest::httpHEAD ||
                      (contentLength_ == -1 && !chunked &&
                       (statusCode_ < 200 || statusCode_ == 204 || statusCode_ == 301 || statusCode_ == 302 ||
                        statusCode_ == 304));
  if (noBody) {
    lineHandler_ = LineHandler::None;
    if (locationPending_)
      StartRelocation();
    else if (closeRequested_)
      socket_->CloseDelayed();  // the close handler ends the request
    else
      SetReady();
    return;
  }
  // Only a declared length is checked here. Chunked or unannounced bodies are cut in BodyPiece as
  // bytes arrive.
  if (maxBodySize_ > 0 && !chunked && contentLength_ > maxBodySize_) {
    FailResponse(11, "HTTP document larger than allowed");
    return;
  }
  documentName_ = AdjustDocumentName(documentName_, contentType_);
  SetState(THttpState::httpWaitingBody);
  lineHandler_ = LineHandler::Body;
  DeliverBodyFromBuffer();
}

void THttpClient::DeliverBodyFromBuffer() {
  size_t n = rcvCnt_;
  // With a known length, bytes past the document stay in the buffer: length 1000, 900 received,
  // 300 buffered gives n 100.
  if (contentLength_ >= 0 && transferEncoding_ != "chunked")
    n = static_cast<size_t>(std::clamp<int64_t>(contentLength_ - receivedCount_, 0, static_cast<int64_t>(n)));
  size_t used = BodyData(rcvBuf_.data(), n);
  ConsumeBuffer(used);
}

void THttpClient::BodyPiece(const char* data, size_t len) {
  if (len == 0) return;
  // MaxBodySize 1000, 900 received and a 300-byte piece deliver 100 bytes, then fail with 11.
  const bool over = maxBodySize_ > 0 && static_cast<int64_t>(len) > maxBodySize_ - receivedCount_;
  if (over) len = static_cast<size_t>(std::max<int64_t>(maxBodySize_ - receivedCount_, 0));
  if (len > 0) {
    receivedCount_ += static_cast<int64_t>(len);
    if (ReceiveStream) {
      int64_t written = ReceiveStream->Write(data, static_cast<int64_t>(len));
      // A short write to ReceiveStream raises EFileError after receivedCount_ already counts the
      // piece.
      if (written != static_cast<int64_t>(len)) throw EFileError("Stream write error");
    }
    if (OnDocData) OnDocData(this, data, static_cast<int>(len));
  }
  if (over) FailResponse(11, "HTTP document larger than allowed");
}

size_t THttpClient::BodyData(const char* data, size_t len) {
  // The first piece of each document resets the chunk reader, fires OnDocBegin and records the
  // stream's starting size.
  if (bodyParts_++ == 0) {
    chunkState_ = THttpChunkState::httpChunkGetSize;
    chunkLength_ = chunkRcvd_ = 0;
    chunkLineBytes_ = 0;
    if (OnDocBegin) OnDocBegin(this);
    startSize_ = ReceiveStream ? ReceiveStream->Size() : 0;
  }
  if (transferEncoding_ != "chunked") {
    BodyPiece(data, len);
    // With length -1 this never matches, so such a body ends only when the connection closes. The
    // lineHandler_ check keeps a failed response from ending twice.
    if (receivedCount_ == contentLength_ && lineHandler_ == LineHandler::Body) EndOfDocument(false);
    return len;
  }
  return ChunkedBodyData(data, len);
}

void THttpClient::EndOfDocument(bool chunked) {
  bodyParts_ = 0;
  lineHandler_ = LineHandler::None;
  SetState(THttpState::httpBodyReceived);
  if (OnDocEnd) OnDocEnd(this);
  // For chunked bodies and pending relocations, the caller sees lineHandler_ None and goes on from
  // there.
  if (closeRequested_)
    socket_->CloseDelayed();
  else if (!chunked && !locationPending_)
    SetReady();
}

}  // namespace net
