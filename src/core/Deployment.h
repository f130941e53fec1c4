#pragma once
// Where the vendor's services live. Built-in defaults come from the build;
// FENWIX_VERSION_HOST, FENWIX_CATALOGUE_HOST, FENWIX_DOWNLOAD_HOST and
// FENWIX_HOMEPAGE_HOST ("host" or "host:port") override them at run time.
#include "platform/AnsiString.h"

namespace deployment {

AnsiString VersionHost();
AnsiString CatalogueHost();
AnsiString DownloadHost();
AnsiString HomepageHost();

// The program's own version compiled in ("1.0.0.1"), or empty.
AnsiString CompiledVersion();

}  // namespace deployment
