/*
 * Turns the catalogue text into items. RewriteCatalogueText reshapes the service's envelope into a
 * JSON object with a "body" array, and the parser reads it. ReadCatalogue then copies fixed field
 * positions of each array element into a new CatalogueItem.
 */
#include "catalogue/CatalogueReader.h"

#include <memory>

#include "core/LogTags.h"
#include "core/RunLog.h"
#include "json/JsonParser.h"
#include "platform/CodePage.h"

namespace {

AnsiString ReplaceAll(AnsiString text, std::string_view from, std::string_view to) {
  AnsiString out;
  out.reserve(text.size());
  size_t start = 0;
  // Searching resumes after each match, so inserted text is never searched again; the tail after
  // the last match is appended after the loop.
  for (size_t found; (found = text.find(from, start)) != AnsiString::npos; start = found + from.size()) {
    out.append(text, start, found - start);
    out.append(to);
  }
  out.append(text, start, AnsiString::npos);
  return out;
}

}  // namespace

AnsiString RewriteCatalogueText(const AnsiString& text) {
  // After all four steps {"isSuccess":true,"msg":"[{...}]"} becomes
  // {"body":[{...}],"iState":0,"erryMsg":""}, and removing backslashes turns the escaped quotes of
  // the inner array into plain ones.
  AnsiString out = ReplaceAll(text, "{\"isSuccess\":true,\"msg\":\"[", "{\"body\":[");
  // "abc" marks the end, so only a tail that closes the text is replaced.
  out += "abc";
  out = ReplaceAll(std::move(out), "]\"}abc", "],\"iState\":0,\"erryMsg\":\"\"}");
  out = ReplaceAll(std::move(out), "\\", "");
  // Every occurrence of null is replaced, also one inside a text.
  return ReplaceAll(std::move(out), "null", "\" \"");
}

void ReadCatalogue(Catalogue& catalogue) {
  std::vector<std::unique_ptr<CatalogueItem>> records;
  std::unique_ptr<TJsonBase> root;
  try {
    // The rewritten text stays in catalogue.Text even when parsing then fails, so the log below
    // carries it.
    catalogue.Text = RewriteCatalogueText(catalogue.Text);
    root = TJsonParser::Parse(platform::AnsiToUtf8(catalogue.Text));

    auto* object = JsonAs<TJsonObject>(root.get());
    if (!object) throw ECatalogueFormat("The catalogue is no JSON object");
    auto* list = JsonAs<TJsonList>(object->ValueOfName(u"body"));
    if (!list) throw ECatalogueFormat("The catalogue has no \"body\" list");
    auto* first = JsonAs<TJsonObject>(list->ChildAt(0));
    if (!first) throw ECatalogueFormat("The catalogue's \"body\" list is empty");
    // A first element without fields means no records, and no failure.
    if (first->ChildCount() > 0) {
      const int count = list->ChildCount();
      // Fields are taken by position: 1, 2, 6, 7 and 8 of each element, the rest are not read.
      for (int i = 0; i < count; ++i) {
        auto record = std::make_unique<CatalogueItem>();
        auto* element = JsonAs<TJsonObject>(list->ChildAt(i));
        record->SoftName = element->TextAt(1);
        record->SoftKey = element->TextAt(2);
        record->SoftBaseUrl = element->TextAt(6);
        record->IconFile = element->TextAt(7);
        record->Description = element->TextAt(8);
        records.push_back(std::move(record));
      }
    }
  } catch (...) {
    LogCurrentError(logtag::ReadCatalogue, catalogue.Text);
  }
  // This runs after the catch, so the items pushed before a failure are kept.
  catalogue.Items = std::move(records);
}
