#pragma once
// The catalogue item record and the catalogue reader.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Exception.h"

// One catalogue item. Cells in declaration order; every text starts empty.
class sysObject {
 public:
  AnsiString SoftName;
  AnsiString SoftKey;
  // Three cells the program never reads or writes.
  int32_t Reserved1 = 0;
  int32_t Reserved2 = 0;
  int32_t Reserved3 = 0;
  AnsiString SoftVersion;  // filled by the item panel's version query
  AnsiString ReservedText1;
  AnsiString SoftBaseUrl;
  AnsiString ReservedText2;
  AnsiString IconFile;
  AnsiString Description;
};

// The catalogue text is not the document the reader expects (no object, no
// "body" list, an empty "body", an element that is no object).
FENWIX_DECLARE_EXCEPTION(ECatalogueFormat, Exception);

// Turns AppState().CatalogueText into records, rewriting it in place first.
// Never raises: a failure is logged ("sysobj3Createobj", with the rewritten
// text) and the records completed before it are returned, an empty list when
// the failure came before any.
std::vector<std::unique_ptr<sysObject>> Createobj();

// The rewriting step alone: the service's envelope made into one document
// with a "body" array, backslashes removed, null made a one-blank string.
AnsiString RewriteCatalogueText(const AnsiString& text);
