#pragma once
// The blocking HTTP/1.1 client: Get fetches one URL into a stream on the
// calling thread, with progress through the work events of the connection.
#include <cstdint>
#include <functional>
#include <memory>

#include "net/blocking/BlkCookieManager.h"
#include "net/blocking/BlkHTTPHeaders.h"
#include "net/blocking/BlkTCPClient.h"
#include "net/blocking/BlkURI.h"

enum class TBlkHTTPProtocolVersion { pv1_0, pv1_1 };

enum class TBlkHTTPOption { hoInProcessAuth, hoForceEncodeParams };

// What the request loop does after a reply.
enum class TBlkHTTPWhatsNext { wnGoToURL, wnJustExit, wnDontKnow };

class TBlkCustomHTTP;

// Asked before a redirect is followed (or, past the limit or without
// HandleRedirects, whether it counts as handled). May change location and
// method; handled = false refuses.
using TBlkRedirectEvent = std::function<void(TBlkCustomHTTP* sender, AnsiString& location, AnsiString& method,
                                             int32_t redirectCount, bool& handled)>;
// The final reply's status line and headers are in Response() and its body
// is about to be read into the stream given to Get: the handler may move the
// stream's position and size, or raise to refuse the reply.
using TBlkHeadersEvent = std::function<void(TBlkCustomHTTP* sender)>;

class TBlkCustomHTTP : public TBlkTCPClient {
 public:
  // Header lines may be as long as kMaxHttpHeaderLine (MaxLineLength).
  TBlkCustomHTTP();
  ~TBlkCustomHTTP() override;

  TBlkHTTPProtocolVersion ProtocolVersion = TBlkHTTPProtocolVersion::pv1_1;
  bool HandleRedirects = false;
  int32_t RedirectMaximum = 15;
  int32_t AuthRetries = 3;
  bool AllowCookies = true;
  bool ForceEncodeParams = true;  // hoForceEncodeParams; hoInProcessAuth is not set
  TBlkRedirectEvent OnRedirect;
  // Through a proxy the request goes to ProxyServer:ProxyPort with the whole
  // URL as its target ("GET http://host/path HTTP/1.1"); a 407 from the
  // proxy is an error reply like any other.
  TBlkProxyConnectionInfo ProxyParams;
  TBlkHeadersEvent OnHeadersAvailable;
  // Read limits for the body of an error reply and for the dropped body of a redirect.
  int32_t ErrorBodyTimeout = 2000;
  int32_t RedirectBodyTimeout = 4000;

  // Fetches url into stream from its current position (left after the last
  // byte). Interim (1xx) replies are skipped. Raises
  // EBlkHTTPProtocolException for error replies and redirects that are not
  // followed (the status line, whatever became of the body after it; at most
  // kMaxErrorBody bytes of the body are kept), EBlkSocketError,
  // EBlkConnectException, EBlkConnectTimeout, EBlkIOHandlerPropInvalid
  // ("https"), EBlkUnknownProtocol, EConvertError (port),
  // EBlkConnClosedGracefully, EBlkReadLnMaxLineLengthExceeded (a line of the
  // header or a chunk size past MaxLineLength), EBlkMalformedReply (a header
  // past kMaxHttpHeader, a chunk size that is not one, a transfer coding
  // other than chunked, Content-Length values that disagree),
  // EBlkReadTimeout, EBlkException ("Undefined situation"). A body with a
  // length that the peer cuts short by closing ends without an error, with
  // the complete blocks received (see BodyCutShort). Work events:
  // OnWorkBegin(wmRead, length), OnWork(wmRead, bytes so far),
  // OnWorkEnd(wmRead) per body, and per chunk of a chunked one. After any
  // error but an error reply read whole the connection is closed.
  void Get(const AnsiString& url, TBlkStream& stream);

  // Whether the last Get's body ended at a close before its announced length.
  bool BodyCutShort() const { return bodyCutShort_; }
  // The most of an error reply's body kept for EBlkHTTPProtocolException.
  static constexpr size_t kMaxErrorBody = 64 * 1024;

  // Whether the connection may serve the next request.
  bool KeepAlive();
  TBlkHTTPRequest& Request() { return request_; }
  TBlkHTTPResponse& Response() { return response_; }
  TBlkURI& URL() { return url_; }
  TBlkCookieManager* CookieManager() { return cookieManager_.get(); }
  int32_t RedirectCount() const { return redirectCount_; }
  int32_t ResponseCode() const { return response_.ResponseCode(); }

  // Turns the request target into the client's URL record, port, request
  // target and Host field. Raises EBlkUnknownProtocol for a scheme other
  // than http and https without a port.
  void PrepareTarget();

 protected:
  void ConnectAndSend();
  void WriteRequest();
  void ReadResult();
  // One line of the header; headerBytes counts the header so far and raises
  // EBlkMalformedReply past kMaxHttpHeader.
  AnsiString ReadHeaderLine(size_t& headerBytes);
  void ReadReplyHeaders(size_t& headerBytes);
  void StoreCookies();
  TBlkHTTPWhatsNext DecideNext();
  [[noreturn]] void RaiseReplyError();
  // Reads the reply body into the response's content stream (see ReadBody rules).
  void ReadBody();
  void ReadChunkedBody(TBlkStream& stream);
  // Reads the body into stream with the given read limit; the response's
  // own stream and limit are restored afterwards, also when it raises.
  void ReadBodyInto(TBlkStream& stream, int32_t timeout);
  void DropBody(int32_t timeout);

 private:
  TBlkHTTPRequest request_;
  TBlkHTTPResponse response_;
  TBlkURI url_;
  std::unique_ptr<TBlkCookieManager> cookieManager_;
  AnsiString target_;  // path + document + query of the prepared target
  int32_t redirectCount_ = 0;
  int32_t authRetries_ = 0;
  int32_t authProxyRetries_ = 0;
  bool bodyCutShort_ = false;
};

class TBlkHTTP : public TBlkCustomHTTP {
 public:
  TBlkHTTP() { Port = 80; }
};
