#pragma once
// The error classes of the asynchronous client.
#include "platform/Exception.h"

namespace net {

FENWIX_DECLARE_EXCEPTION(EAioException, Exception);             // message base failures
FENWIX_DECLARE_EXCEPTION(ESocketException, EAioException);      // socket transport failures
FENWIX_DECLARE_EXCEPTION(ESslContextException, EAioException);  // TLS context set-up
FENWIX_DECLARE_EXCEPTION(ESslException, EAioException);         // TLS connection set-up

// An HTTP client failure with the client's error code (busy 1, nothing to
// post 2, unsupported version 5, ...).
class EHttpException : public EAioException {
 public:
  EHttpException(AnsiString message, int errorCode)
      : EAioException(std::move(message)), errorCode_(errorCode) {}
  const char* ClassName() const override { return "EHttpException"; }
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

}  // namespace net
