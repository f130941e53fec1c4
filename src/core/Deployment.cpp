#include "core/Deployment.h"

#include <cstdlib>

namespace deployment {

namespace {
AnsiString HostOf(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value && *value ? value : builtIn;
}
}  // namespace

AnsiString VersionHost() { return HostOf("FENWIX_VERSION_HOST", FENWIX_DEFAULT_VERSION_HOST); }
AnsiString CatalogueHost() { return HostOf("FENWIX_CATALOGUE_HOST", FENWIX_DEFAULT_CATALOGUE_HOST); }
AnsiString DownloadHost() { return HostOf("FENWIX_DOWNLOAD_HOST", FENWIX_DEFAULT_DOWNLOAD_HOST); }
AnsiString HomepageHost() { return HostOf("FENWIX_HOMEPAGE_HOST", FENWIX_DEFAULT_HOMEPAGE_HOST); }
AnsiString CompiledVersion() { return FENWIX_VERSION_TEXT; }

}  // namespace deployment
