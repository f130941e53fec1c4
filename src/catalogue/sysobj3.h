#pragma once
// The catalogue item record and the catalogue reader.
#include <vector>

#include "platform/Exception.h"

// One catalogue item. Cells in declaration order.
class sysObject {
public:
  AnsiString SoftName;
  AnsiString SoftKey;
  AnsiString SoftVersion;
  AnsiString SoftBaseUrl;
  AnsiString IconFile;
  AnsiString Description;
};

// Turns AppState().CatalogueText into records, rewriting it in place first.
// Failures are logged ("sysobj3Createobj"); the records read so far are
// returned, an empty list when the failure came before the list existed.
std::vector<sysObject*> Createobj();
