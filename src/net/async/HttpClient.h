#pragma once
// An event-driven HTTP/1.0 and 1.1 client. The caller fills in properties,
// calls StartGet and returns to the message loop; the outcome arrives as
// events on the client's thread, ending with exactly one OnRequestDone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/async/AioWndControl.h"
#include "net/async/SslAioSocket.h"
#include "net/async/Stream.h"
#include "platform/HttpLimits.h"
#include "platform/Timer.h"

namespace net {

enum class THttpRequest : uint8_t { httpABORT, httpGET, httpPOST, httpPUT, httpHEAD, httpDELETE, httpCLOSE };

enum class THttpState : uint8_t {
  httpReady,
  httpNotConnected,
  httpConnected,
  httpDnsLookup,
  httpDnsLookupDone,
  httpWaitingHeader,
  httpWaitingBody,
  httpBodyReceived,
  httpWaitingProxyConnect,
  httpClosing,
  httpAborting
};

enum class THttpChunkState : uint8_t {
  httpChunkGetSize,
  httpChunkGetExt,
  httpChunkGetData,
  httpChunkSkipDataEnd,
  httpChunkDone
};

class THttpClient : public TAioWndControl {
 public:
  using NotifyEvent = std::function<void(THttpClient* sender)>;
  using RequestDoneEvent = std::function<void(THttpClient* sender, THttpRequest rqType, uint16_t errCode)>;
  using DocDataEvent = std::function<void(THttpClient* sender, const char* buffer, int len)>;
  using CommandEvent = std::function<void(THttpClient* sender, AnsiString& line)>;
  using BeforeHeaderSendEvent =
      std::function<void(THttpClient* sender, const AnsiString& method, std::vector<AnsiString>& headers)>;
  using LocationChangeExceededEvent = std::function<void(THttpClient* sender, int count, bool& allowMore)>;

  THttpClient();
  ~THttpClient() override;  // drops a running request without events

  // ---- properties ----
  AnsiString URL;
  AnsiString LocalAddr = "0.0.0.0";
  // An HTTP proxy for the requests started from now on; empty: direct.
  // https goes through a CONNECT tunnel to the target, with TLS inside it
  // checked against the target; http is sent to the proxy with the absolute
  // URL. A ProxyUsername is sent as Basic proxy authorization (to the proxy
  // only). Relocations of a request keep its proxy.
  AnsiString Proxy;
  AnsiString ProxyPort = "80";
  AnsiString ProxyUsername, ProxyPassword;
  AnsiString Agent = "Mozilla/4.0 (compatible; AIO)";
  AnsiString Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
  AnsiString AcceptLanguage;
  AnsiString Connection;
  AnsiString ProxyConnection;
  AnsiString Sender, Reference;
  AnsiString Username, Password;
  bool NoCache = false;
  AnsiString ContentRangeBegin, ContentRangeEnd;
  bool FollowRelocation = true;
  int LocationChangeMaxCount = 5;
  uint32_t Options = 0;
  // Seconds without connect, send or receive after which a request ends
  // with "Request aborted on timeout" (8); 0 switches the limit off.
  uint32_t Timeout = 30;
  // Body bytes one request may receive; 0 means no limit. Taken when a
  // request starts. A reply announcing a longer Content-Length ends before
  // OnDocBegin; one sending more gets its bytes up to the limit delivered,
  // then OnDocEnd. Either way the connection is dropped and the request ends
  // with "HTTP document larger than allowed" (11).
  int64_t MaxBodySize = 0;
  TStream* ReceiveStream = nullptr;  // not owned

  // The values every client of the program is given.
  void ApplyProgramSettings();

  const AnsiString& RequestVer() const { return requestVer_; }
  // Raises EHttpException "Insupported HTTP version" (5) for anything but "1.0" and "1.1".
  void SetRequestVer(const AnsiString& version);

  // ---- run-time cells ----
  THttpState State() const { return state_; }
  THttpRequest RequestType() const { return requestType_; }
  const AnsiString& Location() const { return location_; }
  const AnsiString& Protocol() const { return protocol_; }
  const AnsiString& HostName() const { return hostName_; }
  const AnsiString& PortNumber() const { return portNumber_; }
  const AnsiString& TargetHost() const { return targetHost_; }
  const AnsiString& TargetPort() const { return targetPort_; }
  const AnsiString& RequestPath() const { return requestPath_; }
  const AnsiString& DocumentName() const { return documentName_; }
  int StatusCode() const { return statusCode_; }
  const AnsiString& ReasonPhrase() const { return reasonPhrase_; }
  const AnsiString& ResponseVersion() const { return responseVersion_; }
  int64_t ContentLength() const { return contentLength_; }
  const AnsiString& ContentType() const { return contentType_; }
  const AnsiString& TransferEncoding() const { return transferEncoding_; }
  const AnsiString& ContentEncoding() const { return contentEncoding_; }
  const AnsiString& AcceptRanges() const { return acceptRanges_; }
  const std::vector<AnsiString>& ReceivedHeader() const { return receivedHeader_; }
  int64_t RcvdCount() const { return receivedCount_; }
  // 0 when the exchange worked, whatever the status. Besides socket codes the
  // client's own: 3 aborted, 8 timeout, 9 closed before the response was
  // complete, 11 over MaxBodySize, 12 the proxy refused the tunnel (StatusCode
  // its status, ReasonPhrase "HTTP proxy refused the tunnel: " + its status
  // line), and 10 for framing a sound server never
  // sends (the connection is dropped): "HTTP header line too long", "HTTP
  // header too large", "HTTP chunk line too long", "HTTP chunk size too large".
  uint16_t RequestDoneError() const { return requestDoneError_; }
  // Longest header or chunk-size line, CR LF not counted; longest header,
  // interim answers included.
  static constexpr size_t kMaxResponseLine = platform::kMaxHttpHeaderLine;
  static constexpr size_t kMaxResponseHeader = platform::kMaxHttpHeader;
  // The last request started went to a proxy.
  bool ThroughProxy() const { return !proxyHost_.empty(); }
  // ... and ended with an error before the proxy had passed it on: the proxy
  // could not be reached, refused the tunnel or closed before answering.
  bool ProxyFailed() const { return ThroughProxy() && !proxyPassed_ && requestDoneError_ != 0; }
  bool CloseRequested() const { return closeRequested_; }
  bool LocationPending() const { return locationPending_; }
  int LocationChangeCurCount() const { return locationChangeCurCount_; }
  TCustomSslAioSocket& CtrlSocket() { return *socket_; }

  // ---- events ----
  NotifyEvent OnStateChange, OnSessionConnected, OnSessionClosed;
  NotifyEvent OnRequestHeaderBegin, OnRequestHeaderEnd;
  BeforeHeaderSendEvent OnBeforeHeaderSend;
  CommandEvent OnCommand;
  NotifyEvent OnHeaderBegin, OnHeaderData, OnHeaderEnd;
  NotifyEvent OnDocBegin;
  DocDataEvent OnDocData;
  NotifyEvent OnDocEnd;
  NotifyEvent OnLocationChange;
  LocationChangeExceededEvent OnLocationChangeExceeded;
  NotifyEvent OnDataPush2;  // a first response line that is not a status line
  RequestDoneEvent OnRequestDone;

  // Starts a GET (relocation count back to 0); returns at once. Raises
  // EHttpException "HTTP component <Name> is busy" (1) while a request runs.
  void StartGet();
  // The common start. Also raises "HTTP component has nothing to post or put"
  // (2) for POST and PUT: the client has no upload.
  void StartRequest(THttpRequest request);
  // Ends the running request at once: "Connection aborted on request", error
  // 3, and OnRequestDone follows from the loop. When ready: closes an open
  // connection and fires OnRequestDone (0) inside the call.
  void Abort();

  int MsgHandlersCount() const override { return TAioWndControl::MsgHandlersCount() + 3; }

 protected:
  explicit THttpClient(std::unique_ptr<TCustomSslAioSocket> socket);
  void AllocateMsgHandlers() override;
  bool WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void AbortComponent() override { Abort(); }
  // True when the connection to Protocol is to run TLS.
  virtual bool UseTls() const { return false; }

 private:
  friend class HttpClientProbe;  // the transport seam of the fuzz target
  enum class LineHandler : uint8_t { None, ProxyReply, Header, Body };

  void WireSocket();
  void SetState(THttpState state);
  void ResetResponseCells();
  void PrepareRequest(THttpRequest request);
  void DoConnect();
  void ConnectionReady(int err);
  void SendRequest();
  // Through a proxy: the connection goes to the proxy instead of the target.
  void RouteThroughProxy();
  bool UsesTunnel() const { return !proxyHost_.empty() && protocol_ == "https"; }
  bool UsesAbsoluteForm() const { return !proxyHost_.empty() && !UsesTunnel(); }
  AnsiString TunnelTarget() const { return targetHost_ + ":" + targetPort_; }
  // The open connection serves the current target as it is.
  bool CanReuseConnection();
  void SendConnect();
  void ProxyReplyLine(const AnsiString& line);
  void SetReady();
  void CheckTimeout();

  // socket events
  void SocketDnsLookupDone(int err);
  void SocketSessionConnected(int err);
  void SocketDataAvailable();
  void SocketSessionClosed(int err);
  void SocketRelocationClosed(int err);
  void SocketSslHandshakeDone(int err, bool& disconnect);

  // response reading (HttpResponse.cpp)
  void ProcessReceived();
  void HeaderLine(const AnsiString& line, const char* raw, size_t rawLen);
  // A first line that opens an HTML document (no header at all): it and the
  // rest become the body. False, with nothing done, for any other line.
  bool HeaderlessDocument(const AnsiString& line, const char* raw, size_t rawLen);
  void StatusLine(const AnsiString& line);
  void HeaderField(const AnsiString& line);
  void EndOfHeader();
  void DeliverBodyFromBuffer();
  size_t BodyData(const char* data, size_t len);
  // The chunked body reader (HttpChunks.cpp): reads from data what belongs to
  // the body and returns how many bytes it used.
  size_t ChunkedBodyData(const char* data, size_t len);
  void BodyPiece(const char* data, size_t len);
  void EndOfDocument(bool chunked);
  void ConsumeBuffer(size_t n);
  void ClearBuffer();
  // Ends the running request with the client's own error: the connection is
  // dropped, a document begun gets its OnDocEnd, OnRequestDone follows.
  void FailResponse(uint16_t code, const AnsiString& reason);

  // relocation
  void ResolveLocation(const AnsiString& value);
  void StartRelocation();
  void RelocationAfterClose();
  void CountRelocation(bool sameConnection);
  void Reconnect();

  std::unique_ptr<TCustomSslAioSocket> socket_;
  std::unique_ptr<platform::Timer> timeoutTimer_;  // made by the first request
  void EnableTimeout(bool on);
  uint32_t requestStartTick_ = 0, lastActivityTick_ = 0;
  uint32_t msgRequestDone_ = 0, msgSetReady_ = 0, msgReconnect_ = 0;
  AnsiString requestVer_ = "1.0";

  THttpState state_ = THttpState::httpReady;
  THttpRequest requestType_ = THttpRequest::httpABORT;
  AnsiString location_, protocol_, hostName_, portNumber_, targetHost_, targetPort_, requestPath_,
      documentName_;
  AnsiString currentUser_, currentPassword_, currentConnection_, currentProxyConnection_;
  AnsiString proxyHost_, proxyPort_, proxyUser_, proxyPassword_;  // of the running request
  AnsiString proxyStatusLine_;
  bool tunnelUp_ = false;     // the open connection is a tunnel to connectedTunnel_
  bool proxyPassed_ = false;  // the proxy has passed the running request on
  int statusCode_ = 0;
  AnsiString reasonPhrase_, responseVersion_;
  int64_t contentLength_ = -1;
  AnsiString contentType_, transferEncoding_, contentEncoding_, acceptRanges_;
  std::vector<AnsiString> receivedHeader_, authChallenges_;
  int64_t receivedCount_ = 0;
  uint16_t requestDoneError_ = 0;
  bool closeRequested_ = false;
  bool locationPending_ = false;
  int locationChangeCurCount_ = 0;
  bool connected_ = false;
  AnsiString connectedHost_, connectedPort_, connectedProto_, connectedTunnel_;
  bool raiseSocketErrors_ = false;
  int closeCount_ = 0;

  std::vector<char> rcvBuf_;
  size_t rcvCnt_ = 0;
  size_t scanFrom_ = 0;     // bytes at the buffer front known to hold no line feed
  size_t headerBytes_ = 0;  // header bytes of the current response
  size_t chunkLineBytes_ = 0;
  int64_t maxBodySize_ = 0;
  LineHandler lineHandler_ = LineHandler::None;
  int headerLines_ = 0;
  int bodyParts_ = 0;
  bool headerBeginFired_ = false;
  THttpChunkState chunkState_ = THttpChunkState::httpChunkGetSize;
  uint64_t chunkLength_ = 0, chunkRcvd_ = 0;
  int64_t startSize_ = 0;
};

// The client the program places on its windows: TLS for https targets.
class TSslHttpClient : public THttpClient {
 public:
  TSslHttpClient();
  TSslContext* SslContext() const { return sslContext_; }
  void SetSslContext(TSslContext* context);

 protected:
  bool UseTls() const override { return Protocol() == "https"; }

 private:
  TSslContext* sslContext_ = nullptr;
};

}  // namespace net
