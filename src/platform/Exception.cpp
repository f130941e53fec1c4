/*
 * Maps any thrown value onto the program's Exception tree by rethrowing and catching it again.
 */
#include "platform/Exception.h"

#include <new>
#include <system_error>

namespace platform {

void RethrowAsException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  } catch (const std::system_error& e) {
    throw EOSError(e.what());
  } catch (const std::exception& e) {
    throw Exception(e.what());
  } catch (...) {
    throw Exception("Unknown error");
  }
}

}  // namespace platform
