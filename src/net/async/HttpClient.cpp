/*
 * Runs one HTTP GET, HEAD or DELETE at a time over an owned socket that may use TLS. StartRequest
 * takes its settings from URL and the properties, then either reuses a kept-alive connection whose
 * host, port, protocol and tunnel match, or goes through lookup, connect, an optional proxy
 * CONNECT tunnel and the request header, each step driven by socket events wired in WireSocket.
 * Most endings go through SetReady, which posts msgSetReady_; its handling sets httpReady and
 * posts msgRequestDone_, so OnRequestDone comes from the message loop. Relocations reset the
 * response and post msgReconnect_; a 250 ms timer compares idle time with Timeout.
 */
#include "net/async/HttpClient.h"

#include <openssl/evp.h>

#include "net/async/Url.h"
#include "platform/AsciiText.h"
#include "platform/Clock.h"
#include "platform/RequestTarget.h"

namespace net {

namespace {

bool StartsWithNoCase(const AnsiString& text, const char* prefix) {
  return platform::LowerCase(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

const char* MethodName(THttpRequest request) {
  switch (request) {
    case THttpRequest::httpHEAD:
      return "HEAD";
    case THttpRequest::httpDELETE:
      return "DELETE";
    default:
      return "GET";
  }
}

AnsiString Base64(const AnsiString& text) {
  // Four characters for each started group of 3 bytes plus the NUL that EVP_EncodeBlock writes: 7
  // bytes give 12 + 1.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

THttpClient::THttpClient() : THttpClient(std::make_unique<TAioSocket>()) {}

THttpClient::THttpClient(std::unique_ptr<TCustomSslAioSocket> socket) : socket_(std::move(socket)) {
  WireSocket();
}

THttpClient::~THttpClient() {
  // The timer, whose callback reads the socket, is destroyed before the socket.
  timeoutTimer_.reset();
  socket_.reset();
}

void THttpClient::EnableTimeout(bool on) {
  if (!timeoutTimer_) {
    // Disabling a timer never made is a no-op; it is made only when first enabled.
    if (!on) return;
    timeoutTimer_ = std::make_unique<platform::Timer>();
    timeoutTimer_->SetEnabled(false);
    timeoutTimer_->SetInterval(250);
    // Guarded turns an exception in the check into a background exception of the client.
    timeoutTimer_->OnTimer = [this] { Guarded([this] { CheckTimeout(); }); };
  }
  timeoutTimer_->SetEnabled(on);
}

void THttpClient::WireSocket() {
  TCustomSslAioSocket& s = *socket_;
  s.OnDnsLookupDone = [this](TCustomAioSocket*, uint16_t err) { SocketDnsLookupDone(err); };
  s.OnSessionConnected = [this](TCustomAioSocket*, uint16_t err) { SocketSessionConnected(err); };
  s.OnDataAvailable = [this](TCustomAioSocket*, uint16_t) { SocketDataAvailable(); };
  s.OnSessionClosed = [this](TCustomAioSocket*, uint16_t err) { SocketSessionClosed(err); };
  s.OnSslHandshakeDone = [this](TCustomAioSocket*, uint16_t err, void*, bool& disconnect) {
    SocketSslHandshakeDone(err, disconnect);
  };
  // Socket failures never raise inside the client, except while a lookup or
  // a connect is being started: those are turned into the request's end.
  s.OnError = [this](TCustomAioSocket* sender) {
    if (raiseSocketErrors_) throw ESocketException(sender->LastErrorText());
  };
  // A background exception in the socket aborts the request too.
  s.SetAbortHook([this] { Abort(); });
}

void THttpClient::ApplyProgramSettings() {
  LocalAddr = "0.0.0.0";
  Agent = "Mozilla/4.0 (compatible; AIO; MSIE 4.0)";
  ProxyConnection = "Keep-Alive";
  FollowRelocation = true;
  LocationChangeMaxCount = 5;
  Options = 0;
  Timeout = 30;
  requestVer_ = "1.0";
}

void THttpClient::SetRequestVer(const AnsiString& version) {
  if (version == requestVer_) return;
  // Only 1.0 and 1.1 are taken, others raise error 5; repeating the current version returns before
  // the check.
  if (version != "1.0" && version != "1.1") throw EHttpException("Insupported HTTP version", 5);
  requestVer_ = version;
}

void THttpClient::AllocateMsgHandlers() {
  TAioWndControl::AllocateMsgHandlers();
  msgRequestDone_ = AllocateMsg();
  msgSetReady_ = AllocateMsg();
  msgReconnect_ = AllocateMsg();
}

bool THttpClient::WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == msgSetReady_) {
    // A second msgSetReady_ is dropped here: Abort can post two (through SocketSessionClosed and
    // its own SetReady), and OnRequestDone still fires once.
    if (state_ == THttpState::httpReady) return true;  // already ended
    EnableTimeout(false);
    SetState(THttpState::httpReady);
    // OnRequestDone is posted rather than called, so it runs after this handler and reads
    // requestDoneError_ as it is then.
    PostMsg(msgRequestDone_);
  } else if (msg == msgRequestDone_) {
    if (OnRequestDone) OnRequestDone(this, requestType_, requestDoneError_);
  } else if (msg == msgReconnect_) {
    Reconnect();
  } else {
    return TAioWndControl::WndProc(msg, wParam, lParam);
  }
  return true;
}

void THttpClient::SetState(THttpState state) {
  THttpState old = state_;
  state_ = state;
  if (old != state && OnStateChange) OnStateChange(this);
}

void THttpClient::SetReady() { PostMsg(msgSetReady_); }

void THttpClient::ResetResponseCells() {
  receivedHeader_.clear();
  authChallenges_.clear();
  requestDoneError_ = 0;
  documentName_.clear();
  statusCode_ = 0;
  receivedCount_ = 0;
  ClearBuffer();
  headerBytes_ = 0;
  headerLines_ = 0;
  bodyParts_ = 0;
  headerBeginFired_ = false;
  contentLength_ = -1;
  contentType_.clear();
  transferEncoding_.clear();
  contentEncoding_.clear();
  // HTTP/1.0 marks the connection as closing, so StartRelocation will not reuse it.
  closeRequested_ = requestVer_ == "1.0";
}

void THttpClient::StartGet() {
  locationChangeCurCount_ = 0;
  StartRequest(THttpRequest::httpGET);
}

void THttpClient::StartRequest(THttpRequest request) {
  // httpCLOSE is accepted in any state; every other request needs httpReady.
  if (request != THttpRequest::httpCLOSE && state_ != THttpState::httpReady)
    throw EHttpException("HTTP component " + Name + " is busy", 1);
  if (request == THttpRequest::httpPOST || request == THttpRequest::httpPUT)
    throw EHttpException("HTTP component has nothing to post or put", 2);
  Handle();  // message numbers before anything can be posted
  // CLOSE reports 200 OK; an open socket is closed from the loop and its close event ends the
  // request through SocketSessionClosed.
  if (request == THttpRequest::httpCLOSE) {
    statusCode_ = 200;
    reasonPhrase_ = "OK";
    requestType_ = request;
    SetState(THttpState::httpClosing);
    if (socket_->State() == TSocketState::wsClosed)
      SetReady();
    else
      socket_->CloseDelayed();
    return;
  }
  PrepareRequest(request);
  // Both ticks start now so the timeout counts from the request's start.
  requestStartTick_ = lastActivityTick_ = platform::GetTickCount();
  EnableTimeout(Timeout != 0);

  if (CanReuseConnection()) {
    ConnectionReady(0);  // keep-alive: the open connection serves this request
    return;
  }
  // An open connection that cannot be reused is dropped before the new one.
  if (socket_->State() != TSocketState::wsClosed) socket_->Abort();
  SetState(THttpState::httpNotConnected);
  DoConnect();
}

void THttpClient::PrepareRequest(THttpRequest request) {
  requestType_ = request;
  ResetResponseCells();
  location_ = URL;
  lineHandler_ = LineHandler::None;
  locationPending_ = false;
  currentUser_ = Username;
  currentPassword_ = Password;
  currentConnection_ = Connection;
  currentProxyConnection_ = ProxyConnection;
  maxBodySize_ = MaxBodySize;

  AnsiString proto, user, password, host, port, path = requestPath_;
  SplitUrl(URL, proto, user, password, host, port, path);
  requestPath_ = path;
  targetHost_ = host;
  documentName_ = requestPath_;
  protocol_ = proto;
  // Credentials in the URL override Username and Password when either part is present.
  if (!user.empty() || !password.empty()) {
    currentUser_ = user;
    currentPassword_ = password;
  }
  port = DefaultPort(proto, port);
  targetPort_ = port;
  if (protocol_.empty()) protocol_ = "http";
  if (requestPath_.empty()) requestPath_ = "/";
  documentName_ = DeriveDocumentName(documentName_);
  hostName_ = host;
  portNumber_ = port;
  proxyHost_ = Proxy;
  proxyPort_ = ProxyPort.empty() ? AnsiString("80") : ProxyPort;
  proxyUser_ = ProxyUsername;
  proxyPassword_ = ProxyPassword;
  proxyPassed_ = false;
  RouteThroughProxy();
}

void THttpClient::RouteThroughProxy() {
  // Only the connection target switches to the proxy; targetHost_ and targetPort_ keep the origin
  // for the Host line and the TLS peer.
  if (proxyHost_.empty()) return;
  hostName_ = proxyHost_;
  portNumber_ = proxyPort_;
}

bool THttpClient::CanReuseConnection() {
  // Host, port, protocol and tunnel target (empty without a tunnel) must all match the open
  // connection; the same proxy tunnelling to another target is not reused.
  return socket_->State() == TSocketState::wsConnected && connected_ && hostName_ == connectedHost_ &&
         portNumber_ == connectedPort_ && protocol_ == connectedProto_ &&
         connectedTunnel_ == (UsesTunnel() ? TunnelTarget() : AnsiString());
}

void THttpClient::DoConnect() {
  // Restores the normal close handler that StartRelocation may have swapped for
  // SocketRelocationClosed.
  socket_->OnSessionClosed = [this](TCustomAioSocket*, uint16_t err) { SocketSessionClosed(err); };
  if (socket_->State() == TSocketState::wsConnected) {
    ConnectionReady(0);
    return;
  }
  SetState(THttpState::httpDnsLookup);
  socket_->LocalAddr = LocalAddr;
  try {
    // OnError throws only while raiseSocketErrors_ is set, so a failed start of the lookup lands
    // in the catch and ends the request with 404.
    raiseSocketErrors_ = true;
    socket_->DnsLookup(hostName_);
    raiseSocketErrors_ = false;
  } catch (const Exception& e) {
    raiseSocketErrors_ = false;
    statusCode_ = 404;
    reasonPhrase_ = e.Message();
    EnableTimeout(false);
    // The state is set here and only msgRequestDone_ posted, because a posted msgSetReady_ would
    // find httpReady and be dropped.
    SetState(THttpState::httpReady);
    PostMsg(msgRequestDone_);
  }
}

void THttpClient::SocketDnsLookupDone(int err) {
  // A lookup ending after Abort finds another state and is ignored; CancelLookup's 10004 ends
  // here.
  if (state_ != THttpState::httpDnsLookup) return;  // aborted meanwhile
  if (err != 0) {
    requestDoneError_ = static_cast<uint16_t>(err);
    statusCode_ = 404;
    reasonPhrase_ = "can't resolve hostname to IP address";
    // The failure goes through the close path, which calls SetReady.
    SocketSessionClosed(err);
    return;
  }
  SetState(THttpState::httpDnsLookupDone);
  socket_->SetAddr(socket_->ResolvedAddress());
  socket_->LocalAddr = LocalAddr;
  socket_->SetPort(portNumber_);
  socket_->Proto = "tcp";
  // Remembers what this connection goes to, for CanReuseConnection.
  connectedHost_ = hostName_;
  connectedPort_ = portNumber_;
  connectedProto_ = protocol_;
  connectedTunnel_ = UsesTunnel() ? TunnelTarget() : AnsiString();
  tunnelUp_ = false;
  // In a tunnel TLS starts once the proxy has made it.
  socket_->SslEnable = UseTls() && !UsesTunnel();
  // What a verifying context matches the certificate against: the target, never the proxy.
  socket_->SslPeerHost = targetHost_;
  socket_->SslPeerPort = targetPort_;
  // Any protocol other than http or https ends with 501 once the lookup is done.
  if (protocol_ != "http" && protocol_ != "https") {
    requestDoneError_ = static_cast<uint16_t>(socket_->LastError);
    statusCode_ = 501;
    reasonPhrase_ = "Protocol \"" + protocol_ + "\" not implemented";
    // closeCount_ tells whether Close ran SocketSessionClosed; when it did not, the call is made
    // here so the request still ends once.
    int closes = closeCount_;
    socket_->Close();
    if (closes == closeCount_) SocketSessionClosed(0);
    return;
  }
  try {
    raiseSocketErrors_ = true;
    socket_->Connect();
    raiseSocketErrors_ = false;
  } catch (const Exception&) {
    raiseSocketErrors_ = false;
    // The code LastError holds after the failed Connect fills the reason, as in "can't connect:
    // <text> (Error #<code>)".
    int code = socket_->LastError;
    requestDoneError_ = static_cast<uint16_t>(code);
    statusCode_ = 404;
    reasonPhrase_ = "can't connect: " + WSocketErrorDesc(code) + " (Error #" + std::to_string(code) + ")";
    int closes = closeCount_;
    socket_->Close();
    if (closes == closeCount_) SocketSessionClosed(0);
  }
}

void THttpClient::SocketSessionConnected(int err) { ConnectionReady(err); }

void THttpClient::ConnectionReady(int err) {
  lastActivityTick_ = platform::GetTickCount();
  if (err != 0) {
    requestDoneError_ = static_cast<uint16_t>(err);
    statusCode_ = 404;
    reasonPhrase_ = WSocketErrorDesc(err) + " (Error #" + std::to_string(err) + ")";
    if (OnSessionConnected) OnSessionConnected(this);
    return;  // the socket closes next and the close handler ends the request
  }
  locationPending_ = false;
  connected_ = true;
  SetState(THttpState::httpConnected);
  if (OnSessionConnected) OnSessionConnected(this);
  // In a tunnel not yet made the CONNECT is sent first and the request waits.
  if (UsesTunnel() && !tunnelUp_) {
    SendConnect();
    return;
  }
  if (tunnelUp_) proxyPassed_ = true;
  // Header parsing is set before the request is sent.
  lineHandler_ = LineHandler::Header;
  SetState(THttpState::httpWaitingHeader);
  SendRequest();
}

void THttpClient::SendConnect() {
  lineHandler_ = LineHandler::ProxyReply;
  proxyStatusLine_.clear();
  headerBytes_ = 0;
  SetState(THttpState::httpWaitingProxyConnect);
  const AnsiString target = TunnelTarget();
  std::string text = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (!proxyUser_.empty())
    text += "Proxy-Authorization: Basic " + Base64(proxyUser_ + ":" + proxyPassword_) + "\r\n";
  if (!currentProxyConnection_.empty()) text += "Proxy-Connection: " + currentProxyConnection_ + "\r\n";
  text += "\r\n";
  socket_->SendStr(text);
}

void THttpClient::SendRequest() {
  if (OnRequestHeaderBegin) OnRequestHeaderBegin(this);
  const AnsiString method = MethodName(requestType_);
  std::vector<AnsiString> lines;
  AnsiString target = platform::WireRequestTarget(requestPath_);
  if (UsesAbsoluteForm()) {
    const bool defaultPort = targetPort_ == DefaultPort(protocol_, "");
    target = protocol_ + "://" + targetHost_ + (defaultPort ? "" : ":" + targetPort_) + target;
  }
  lines.push_back(method + " " + target + " HTTP/" + requestVer_);
  if (!Sender.empty()) lines.push_back("From: " + Sender);
  if (!Accept.empty()) lines.push_back("Accept: " + Accept);
  if (!Reference.empty()) lines.push_back("Referer: " + Reference);
  if (!currentConnection_.empty()) lines.push_back("Connection: " + currentConnection_);
  if (!AcceptLanguage.empty()) lines.push_back("Accept-Language: " + AcceptLanguage);
  if (!Agent.empty()) lines.push_back("User-Agent: " + Agent);
  // Only an empty port or "80" is left out of Host, so https on 443 gives "Host: h:443".
  if (!targetPort_.empty() && targetPort_ != "80")
    lines.push_back("Host: " + targetHost_ + ":" + targetPort_);
  else
    lines.push_back("Host: " + targetHost_);
  if (NoCache) lines.push_back("Pragma: no-cache");
  if (!currentProxyConnection_.empty()) lines.push_back("Proxy-Connection: " + currentProxyConnection_);
  if (UsesAbsoluteForm() && !proxyUser_.empty())
    lines.push_back("Proxy-Authorization: Basic " + Base64(proxyUser_ + ":" + proxyPassword_));
  // The range is cleared after use, so it applies to this one request.
  if (!ContentRangeBegin.empty() || !ContentRangeEnd.empty()) {
    lines.push_back("Range: bytes=" + ContentRangeBegin + "-" + ContentRangeEnd);
    ContentRangeBegin.clear();
    ContentRangeEnd.clear();
  }
  // OnBeforeHeaderSend may change the lines, and OnCommand each line, before they are joined with
  // CRLF.
  if (OnBeforeHeaderSend) OnBeforeHeaderSend(this, method, lines);
  std::string text;
  for (AnsiString& line : lines) {
    if (OnCommand) OnCommand(this, line);
    text += line + "\r\n";
  }
  text += "\r\n";
  socket_->SendStr(text);
  if (OnRequestHeaderEnd) OnRequestHeaderEnd(this);
}

void THttpClient::SocketSslHandshakeDone(int err, bool& disconnect) {
  lastActivityTick_ = platform::GetTickCount();
  // Success without a disconnect request changes nothing; otherwise the failure is recorded as
  // error 3 with status 404.
  if (err == 0 && !disconnect) return;
  statusCode_ = 404;
  reasonPhrase_ = err != 0 ? "SSL handshake failed" : "SSL custom abort";
  requestDoneError_ = 3;
}

void THttpClient::SocketSessionClosed(int err) {
  // Counted first so callers comparing closeCount_ see that this ran.
  ++closeCount_;
  ClearBuffer();
  if (err != 0) requestDoneError_ = static_cast<uint16_t>(err);
  connected_ = false;
  tunnelUp_ = false;
  // Closed while waiting for the proxy's CONNECT reply: the tunnel was never made, error 9 unless
  // one is already set.
  if (lineHandler_ == LineHandler::ProxyReply && state_ != THttpState::httpReady) {
    lineHandler_ = LineHandler::None;
    if (err != 0) {
      reasonPhrase_ =
          "HTTP proxy connection lost: " + WSocketErrorDesc(err) + " (Error #" + std::to_string(err) + ")";
    } else if (requestDoneError_ == 0) {
      requestDoneError_ = 9;
      reasonPhrase_ = "HTTP proxy closed the connection before the tunnel was made";
    }
  } else if (lineHandler_ == LineHandler::Header && state_ != THttpState::httpReady) {
    lineHandler_ = LineHandler::None;
    if (OnHeaderEnd) OnHeaderEnd(this);
    // A relocation the header asked for continues on a new connection.
    if (locationPending_) {
      RelocationAfterClose();
      return;
    }
    // Closed inside the header: the exchange did not work.
    if (requestDoneError_ == 0) {
      requestDoneError_ = 9;
      reasonPhrase_ = "HTTP no status code (connection closed prematurely)";
    }
  } else {
    // A body is cut short when fewer bytes came than Content-Length says (600 of 1000) or a
    // chunked body is still in its Body handler; that becomes error 9.
    bool bodyCutShort = false;
    if (bodyParts_ > 0) {
      bodyCutShort =
          lineHandler_ == LineHandler::Body &&
          ((contentLength_ >= 0 && receivedCount_ < contentLength_) || transferEncoding_ == "chunked");
      bodyParts_ = 0;
      lineHandler_ = LineHandler::None;
      if (OnDocEnd) OnDocEnd(this);
    }
    // Relocation does not continue while aborting or after the request ended.
    if (locationPending_ && state_ != THttpState::httpReady && state_ != THttpState::httpAborting) {
      RelocationAfterClose();
      return;
    }
    if (state_ != THttpState::httpReady && requestDoneError_ == 0 && statusCode_ == 0) {
      requestDoneError_ = 9;
      reasonPhrase_ = "HTTP no status code (connection closed prematurely)";
    }
    // A document shorter than announced must not pass for a complete one.
    if (state_ != THttpState::httpReady && requestDoneError_ == 0 && bodyCutShort) {
      requestDoneError_ = 9;
      reasonPhrase_ = "HTTP body incomplete (connection closed prematurely)";
    }
  }
  if (OnSessionClosed) OnSessionClosed(this);
  if (state_ != THttpState::httpReady) SetReady();
}

void THttpClient::Abort() {
  locationPending_ = false;
  receivedCount_ = 0;
  ClearBuffer();
  // Drops a queued reconnect of a relocation; checked first because RemovePendingMsg would attach
  // a client that is not yet attached.
  if (WndHandler()) RemovePendingMsg(msgReconnect_);
  if (state_ != THttpState::httpReady) {
    const bool inLookup = state_ == THttpState::httpDnsLookup;
    SetState(THttpState::httpAborting);
    // During a lookup there is nothing to close: CancelLookup reports 10004 at once, which
    // SocketDnsLookupDone ignores because the state is now httpAborting.
    if (inLookup) socket_->CancelLookup();
    statusCode_ = 404;
    reasonPhrase_ = "Connection aborted on request";
    requestDoneError_ = 3;
    socket_->OnSessionClosed = [this](TCustomAioSocket*, uint16_t e) { SocketSessionClosed(e); };
    int closes = closeCount_;
    if (!inLookup) socket_->Close();
    if (closes == closeCount_) SocketSessionClosed(0);
    SetReady();
    return;
  }
  // Abort while ready only closes the idle connection and calls OnRequestDone directly with 0.
  if (socket_->State() != TSocketState::wsClosed) socket_->Abort();
  statusCode_ = 200;
  reasonPhrase_ = "OK";
  requestDoneError_ = 0;
  if (OnStateChange) OnStateChange(this);
  if (OnRequestDone) OnRequestDone(this, requestType_, 0);
}

void THttpClient::CheckTimeout() {
  if (state_ == THttpState::httpReady || state_ == THttpState::httpAborting || Timeout == 0) return;
  uint32_t now = platform::GetTickCount();
  // Idle time runs from the latest of the client's activity and the socket's connect, receive and
  // send ticks, zero ticks skipped; unsigned subtraction stays right across a counter wrap.
  // Timeout 30 aborts at 30000 ms.
  uint32_t idle = now - lastActivityTick_;
  const TSocketCounter& c = socket_->Counter();
  for (uint32_t tick : {c.ConnectTick, c.LastRecvTick, c.LastSendTick})
    if (tick != 0 && now - tick < idle) idle = now - tick;
  if (idle < Timeout * 1000u) return;
  Abort();
  // Abort's error 3 and reason are replaced; the request ends with 8 because OnRequestDone reads
  // requestDoneError_ when its message is handled.
  reasonPhrase_ = "Request aborted on timeout";
  requestDoneError_ = 8;
}

// ---- relocation ----

void THttpClient::ResolveLocation(const AnsiString& value) {
  AnsiString v = value;
  // A scheme-relative "//host/x" takes the current protocol.
  if (v.rfind("//", 0) == 0) v = protocol_ + ":" + v;
  auto urlProto = [this] {
    AnsiString proto, user, password, host, port, path;
    SplitUrl(URL, proto, user, password, host, port, path);
    return proto.empty() ? AnsiString("http") : proto;
  };
  if (!v.empty() && v[0] == '/') {
    requestPath_ = v;
    location_ = urlProto() + "://" + targetHost_ + requestPath_;
    return;
  }
  if (!StartsWithNoCase(v, "http://") && !StartsWithNoCase(v, "https://")) {
    // Any other value that is not an http or https URL is taken relative to the directory of the
    // current path.
    requestPath_ = UrlDirectory(requestPath_) + v;
    location_ = urlProto() + "://" + targetHost_ + requestPath_;
    return;
  }
  AnsiString proto, user, password, host, port, path = requestPath_;
  SplitUrl(v, proto, user, password, host, port, path);
  if (host.empty()) {
    locationPending_ = false;  // no host to go to: the response stands as it is
    return;
  }
  hostName_ = host;
  requestPath_ = path;
  portNumber_ = DefaultPort(proto, port);
  protocol_ = proto;
  // Credentials are replaced only when both parts are given.
  if (!user.empty() && !password.empty()) {
    currentUser_ = user;
    currentPassword_ = password;
  }
  targetHost_ = hostName_;
  targetPort_ = portNumber_;
  if (requestPath_.empty()) requestPath_ = "/";
  // The port appears in location_ only when the value names one.
  location_ = proto + "://" + hostName_ + (port.empty() ? "" : ":" + port) + requestPath_;
  RouteThroughProxy();
}

void THttpClient::StartRelocation() {
  // A connection not marked for closing that still matches is reused without closing.
  if (!closeRequested_ && CanReuseConnection()) {
    CountRelocation(true);
    return;
  }
  if (socket_->State() == TSocketState::wsClosed) {
    connected_ = false;
    RelocationAfterClose();
    return;
  }
  // The swapped handler makes the close continue the relocation instead of ending the request.
  socket_->OnSessionClosed = [this](TCustomAioSocket*, uint16_t err) { SocketRelocationClosed(err); };
  socket_->CloseDelayed();
}

void THttpClient::SocketRelocationClosed(int err) {
  // A close after the relocation was dropped, aborted or ended is handled as an ordinary close.
  if (!locationPending_ || state_ == THttpState::httpAborting || state_ == THttpState::httpReady) {
    SocketSessionClosed(err);
    return;
  }
  ++closeCount_;
  connected_ = false;
  ClearBuffer();
  RelocationAfterClose();
}

void THttpClient::RelocationAfterClose() { CountRelocation(false); }

void THttpClient::CountRelocation(bool sameConnection) {
  ++locationChangeCurCount_;
  // With LocationChangeMaxCount 5 the sixth relocation asks OnLocationChangeExceeded, which must
  // set allowMore to go on.
  if (locationChangeCurCount_ > LocationChangeMaxCount) {
    bool allowMore = false;
    if (OnLocationChangeExceeded) OnLocationChangeExceeded(this, locationChangeCurCount_, allowMore);
    if (!allowMore) {
      locationPending_ = false;  // the relocation response is the result
      SetReady();
      return;
    }
  }
  if (OnLocationChange) OnLocationChange(this);
  // The stream is cut back to startSize_, dropping the relocation response's body.
  if (ReceiveStream) ReceiveStream->SetSize(startSize_);
  ResetResponseCells();
  // On the same connection the name comes from the path, otherwise from location_ without its
  // fragment.
  documentName_ = sameConnection ? DeriveDocumentName(requestPath_)
                                 : DeriveDocumentName(location_.substr(0, location_.find('#')));
  // Reconnecting is posted so it runs after the current socket handler has returned.
  PostMsg(msgReconnect_);
}

void THttpClient::Reconnect() {
  // An abort between posting and handling leaves nothing to reconnect.
  if (state_ == THttpState::httpReady || state_ == THttpState::httpAborting) return;
  if (CanReuseConnection()) {
    ConnectionReady(0);
    return;
  }
  if (socket_->State() != TSocketState::wsClosed) socket_->Abort();
  DoConnect();
}

// ---- TLS client ----

TSslHttpClient::TSslHttpClient() : THttpClient(std::make_unique<TSslAioSocket>()) {}

void TSslHttpClient::SetSslContext(TSslContext* context) {
  // Stored and set on the control socket as well.
  sslContext_ = context;
  CtrlSocket().SslContext = context;
}

}  // namespace net
