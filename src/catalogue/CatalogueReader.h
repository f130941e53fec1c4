#pragma once
// The catalogue reader: the service's text made into catalogue items.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CatalogueItem.h"
#include "platform/Exception.h"

// The catalogue text is not the document the reader expects (no object, no
// "body" list, an empty "body", an element that is no object).
FENWIX_DECLARE_EXCEPTION(ECatalogueFormat, Exception);

// Turns AppState().CatalogueText into records, rewriting it in place first.
// Never raises: a failure is logged (logtag::ReadCatalogue, with the rewritten
// text) and the records completed before it are returned, an empty list when
// the failure came before any.
std::vector<std::unique_ptr<CatalogueItem>> ReadCatalogue();

// The rewriting step alone: the service's envelope made into one document
// with a "body" array, backslashes removed, null made a one-blank string.
AnsiString RewriteCatalogueText(const AnsiString& text);
