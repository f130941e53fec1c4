#pragma once
// The catalogue of the vendor's tools: the text the service sent (or the
// cache kept) and the items read from it. The main window owns the one
// instance: the catalogue request fills its text, the reader its items, and
// the item panels point at the items; tests make their own.
#include <memory>
#include <vector>

#include "catalogue/CatalogueItem.h"
#include "platform/Exception.h"

struct Catalogue {
  // Empty until a reply or the cache gave one; rewritten in place when read.
  // Error reports about the catalogue carry it.
  AnsiString Text;
  // The panels refer to the items, so they are kept to the end.
  std::vector<std::unique_ptr<CatalogueItem>> Items;
};
