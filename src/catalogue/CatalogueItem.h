#pragma once
// The record of one tool of the catalogue.
#include <cstdint>

#include "platform/Exception.h"

// One catalogue item. Cells in declaration order; every text starts empty.
class CatalogueItem {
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
