// Feeds arbitrary bytes to the parser and walks whatever tree comes back the
// way the catalogue reader does, so that reading a parsed tree is exercised
// as well as building it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/JsonParser.h"

namespace {

void Walk(TJsonBase* value, int depth) {
  if (!value || depth > TJsonParser::MaxDepth + 1) return;
  (void)value->KindName();
  (void)value->ReadValue();
  auto* list = dynamic_cast<TJsonCustomList*>(value);
  if (!list) return;
  const int count = list->ChildCount();
  for (int i = 0; i < count; ++i) {
    AnsiString name;
    TJsonBase* entry = list->EntryAt(i, name);
    try {
      (void)list->TextAt(i);
    } catch (const EInvalidCast&) {
      // Expected for elements that are not strings.
    }
    if (auto* object = dynamic_cast<TJsonObject*>(list)) {
      // The name index must agree with a scan for the first field of a name.
      const std::u16string fieldName = object->NameAt(i);
      int first = -1;
      for (int k = 0; k < count && first < 0; ++k)
        if (object->NameAt(k) == fieldName) first = k;
      if (object->PositionOfName(fieldName) != first) __builtin_trap();
    }
    // Every node once: a list's element, or the value of an object's pair.
    TJsonBase* child = list->ChildAt(i);
    if (auto* pair = dynamic_cast<TJsonObjectMethod*>(child)) child = pair->Value.get();
    (void)entry;
    Walk(child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TJsonBase> root =
      TJsonParser::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  Walk(root.get(), 0);
  return 0;
}
