#pragma once
// The downloader's error tree and the socket error texts.
#include <cstdint>

#include "platform/Exception.h"

FENWIX_DECLARE_EXCEPTION(EBlkException, Exception);
FENWIX_DECLARE_EXCEPTION(EBlkSilentException, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkConnClosedGracefully, EBlkSilentException);
FENWIX_DECLARE_EXCEPTION(EBlkReadTimeout, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkTCPConnectionError, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkNotConnected, EBlkTCPConnectionError);
FENWIX_DECLARE_EXCEPTION(EBlkNotEnoughDataInBuffer, EBlkTCPConnectionError);
FENWIX_DECLARE_EXCEPTION(EBlkReadLnMaxLineLengthExceeded, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkAlreadyConnected, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkClosedSocket, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkConnectTimeout, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkConnectException, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkInvalidSocket, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkSocketHandleError, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkCouldNotBindSocket, EBlkSocketHandleError);
FENWIX_DECLARE_EXCEPTION(EBlkStackError, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkStackInitializationFailed, EBlkStackError);
FENWIX_DECLARE_EXCEPTION(EBlkIOHandlerPropInvalid, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkUnknownProtocol, EBlkException);
FENWIX_DECLARE_EXCEPTION(EBlkProtocolReplyError, EBlkException);
// A reply whose framing cannot be read right: a header past its limits, a
// chunk size that is not one, a transfer coding we cannot decode, lengths
// that disagree. Nothing of such a body can be trusted.
FENWIX_DECLARE_EXCEPTION(EBlkMalformedReply, EBlkException);
// A body that ended before the length its reply announced.
FENWIX_DECLARE_EXCEPTION(EBlkBodyCutShort, EBlkException);

// "Socket Error # %d\r\n%s" with the code and its text; carries the code.
class EBlkSocketError : public EBlkException {
 public:
  explicit EBlkSocketError(int32_t code);
  const char* ClassName() const override { return "EBlkSocketError"; }
  int32_t LastError() const { return lastError_; }

 private:
  int32_t lastError_;
};

// A failure of the socket library binding; carries the system error code.
class EBlkWS2StubError : public EBlkException {
 public:
  EBlkWS2StubError(int32_t code, const AnsiString& title);
  const char* ClassName() const override { return "EBlkWS2StubError"; }
  int32_t Win32Error() const { return win32Error_; }

 private:
  int32_t win32Error_;
};

// An error reply of the server: the message is the status line as received.
class EBlkHTTPProtocolException : public EBlkProtocolReplyError {
 public:
  EBlkHTTPProtocolException(AnsiString statusLine, int32_t replyCode, AnsiString replyBody)
      : EBlkProtocolReplyError(std::move(statusLine)),
        replyCode_(replyCode),
        replyBody_(std::move(replyBody)) {}
  const char* ClassName() const override { return "EBlkHTTPProtocolException"; }
  int32_t ReplyCode() const { return replyCode_; }
  const AnsiString& ReplyBody() const { return replyBody_; }

 private:
  int32_t replyCode_;
  AnsiString replyBody_;
};

namespace blk {

// The text of a WinSock error code; empty for a code without one.
const char* SocketErrorText(int32_t code);

// Raises EBlkSocketError for the code.
[[noreturn]] void RaiseSocketError(int32_t code);

}  // namespace blk
