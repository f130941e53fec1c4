#pragma once
// The catalogue reader: the service's text made into catalogue items.
#include "catalogue/Catalogue.h"
#include "platform/Exception.h"

// The catalogue text is not the document the reader expects (no object, no
// "body" list, an empty "body", an element that is no object).
FENWIX_DECLARE_EXCEPTION(ECatalogueFormat, Exception);

// Turns the catalogue's text into its items, rewriting the text in place
// first. Never raises: a failure is logged (logtag::ReadCatalogue, with the
// rewritten text) and the items completed before it are kept, none when the
// failure came before any.
void ReadCatalogue(Catalogue& catalogue);

// The rewriting step alone: the service's envelope made into one document
// with a "body" array, backslashes removed, null made a one-blank string.
AnsiString RewriteCatalogueText(const AnsiString& text);
