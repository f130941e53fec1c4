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

class TBlkCustomHTTP : public TBlkTCPClient {
 public:
  TBlkCustomHTTP();
  ~TBlkCustomHTTP() override;

  TBlkHTTPProtocolVersion ProtocolVersion = TBlkHTTPProtocolVersion::pv1_1;
  bool HandleRedirects = false;
  int32_t RedirectMaximum = 15;
  int32_t AuthRetries = 3;
  bool AllowCookies = true;
  bool ForceEncodeParams = true;  // hoForceEncodeParams; hoInProcessAuth is not set
  TBlkRedirectEvent OnRedirect;
  // Read limits for the body of an error reply and for the dropped body of a redirect.
  int32_t ErrorBodyTimeout = 2000;
  int32_t RedirectBodyTimeout = 4000;

  // Fetches url into stream from its current position (left after the last
  // byte). Raises EBlkHTTPProtocolException for error replies and redirects
  // that are not followed, EBlkSocketError, EBlkConnectException,
  // EBlkConnectTimeout, EBlkIOHandlerPropInvalid ("https"),
  // EBlkUnknownProtocol, EConvertError (port), EBlkConnClosedGracefully,
  // EBlkReadLnMaxLineLengthExceeded, EBlkReadTimeout, EBlkException
  // ("Undefined situation"). Work events: OnWorkBegin(wmRead, length),
  // OnWork(wmRead, bytes so far), OnWorkEnd(wmRead) per body.
  void Get(const AnsiString& url, TBlkStream& stream);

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
  void ReadReplyHeaders();
  void StoreCookies();
  TBlkHTTPWhatsNext DecideNext();
  [[noreturn]] void RaiseReplyError();
  // Reads the reply body into the response's content stream (see ReadBody rules).
  void ReadBody();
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
};

class TBlkHTTP : public TBlkCustomHTTP {
 public:
  TBlkHTTP() { Port = 80; }
};
