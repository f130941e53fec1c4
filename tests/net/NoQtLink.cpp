// Linked from fenwix_json, fenwix_net_async and fenwix_net_blocking alone
// (they bring fenwix_platform_core), with every library on the link line
// loaded: building it shows that they need nothing from the toolkit part of
// the platform, and running it that their link interface brings in no Qt
// library.
#include <link.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "json/JsonParser.h"
#include "net/async/HttpClient.h"
#include "net/blocking/BlkHTTP.h"

namespace {

template <class T>
void Make() {
  T object;
}

// Reached through a volatile pointer, so the linker must resolve each class whole.
void (*const kProbes[])() = {&Make<net::THttpClient>, &Make<net::TSslHttpClient>, &Make<TBlkHTTP>};

int CountQtLibraries(dl_phdr_info* info, size_t, void* count) {
  if (info->dlpi_name && std::strstr(info->dlpi_name, "libQt")) {
    std::fprintf(stderr, "loaded: %s\n", info->dlpi_name);
    ++*static_cast<int*>(count);
  }
  return 0;
}

}  // namespace

int main() {
  void (*const* volatile probes)() = kProbes;
  if (!probes[std::size(kProbes) - 1] || !TJsonParser::Parse("[1]")) return 2;
  int qt = 0;
  dl_iterate_phdr(CountQtLibraries, &qt);
  std::printf("%d Qt libraries loaded\n", qt);
  return qt == 0 ? 0 : 1;
}
