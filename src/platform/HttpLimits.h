#pragma once
// Limits on what an HTTP reply may send before its body, shared by both HTTP
// clients so that neither lets a server that never ends its header grow
// memory without bound.
#include <cstddef>

namespace platform {

// Longest header, status or chunk-size line, its CR LF not counted.
inline constexpr size_t kMaxHttpHeaderLine = 64 * 1024;
// Longest header, interim replies and their lines' ends included.
inline constexpr size_t kMaxHttpHeader = 1024 * 1024;

}  // namespace platform
