#pragma once
// The program's common error type and the platform's own failures below it.
// Every layer raises classes derived from Exception; handlers that catch "the
// program's error" catch Exception, and the class name shows up in reports.
#include <exception>
#include <string>

#include "platform/AnsiString.h"

class Exception : public std::exception {
 public:
  explicit Exception(AnsiString message) : message_(std::move(message)) {}
  ~Exception() override = default;

  // Name of the most derived error type, as written into reports.
  virtual const char* ClassName() const { return "Exception"; }
  const AnsiString& Message() const { return message_; }
  void SetMessage(AnsiString message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  AnsiString message_;
};

// Declares an error class below Base whose ClassName() is its own name.
#define FENWIX_DECLARE_EXCEPTION(Name, Base)                 \
  class Name : public Base {                                 \
   public:                                                   \
    using Base::Base;                                        \
    const char* ClassName() const override { return #Name; } \
  }

FENWIX_DECLARE_EXCEPTION(EFileError, Exception);         // file or folder I/O failed
FENWIX_DECLARE_EXCEPTION(EFileRefused, EFileError);      // a file is not one the program may read
FENWIX_DECLARE_EXCEPTION(EOutOfMemory, Exception);       // an allocation failed
FENWIX_DECLARE_EXCEPTION(EOSError, Exception);           // a system call failed
FENWIX_DECLARE_EXCEPTION(EConvertError, Exception);      // a text could not be converted
FENWIX_DECLARE_EXCEPTION(EInvalidCast, Exception);       // "Invalid class typecast"
FENWIX_DECLARE_EXCEPTION(EIniFileException, Exception);  // a profile file could not be written
FENWIX_DECLARE_EXCEPTION(EAbort, Exception);             // silent abort: never reported

namespace platform {

// Turns whatever was thrown into an Exception of our tree: an Exception is
// copied with its class kept, std::bad_alloc becomes EOutOfMemory,
// std::system_error EOSError, any other std::exception a plain Exception.
// Rethrows the converted error.
[[noreturn]] void RethrowAsException(std::exception_ptr error);

}  // namespace platform
