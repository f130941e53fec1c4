/*
 * Builds catalogue service replies for tests as text and reads back the run log. An item is a JSON
 * object whose quotes are escaped, because the items sit as one string inside the envelope's "msg"
 * field. Values are pasted in as given, so Text() is needed to quote a string value. FullItem
 * fills nine fields from its arguments and fixed values.
 */
#include "support/CatalogueEnvelope.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace catalogue_test {

std::string Item(const Fields& fields) {
  std::string out = "{";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ",";
    // Example: {"Id", Text("7")} writes {\"Id\":\"7\"}; the value part is not escaped further.
    out += "\\\"" + fields[i].first + "\\\":" + fields[i].second;
  }
  return out + "}";
}

std::string Text(const std::string& ansi) { return "\\\"" + ansi + "\\\""; }

// Items are joined by commas inside "[...]" with nothing added, so each must already be escaped by
// Item.
std::string Envelope(const std::vector<std::string>& items) {
  std::string out = "{\"isSuccess\":true,\"msg\":\"[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ",";
    out += items[i];
  }
  return out + "]\"}";
}

std::string FullItem(const std::string& name, const std::string& key, const std::string& baseUrl,
                     const std::string& icon, const std::string& description) {
  return Item({{"Id", Text("7")},
               {"SoftName", Text(name)},
               {"SoftKey", Text(key)},
               {"Classify", Text("tools")},
               {"Sort", Text("1")},
               {"IsShow", Text("1")},
               {"BaseUrl", Text(baseUrl)},
               {"IconName", Text(icon)},
               {"Description", Text(description)}});
}

// Reads every file in "log" under the working directory in the order the directory lists them;
// with the error_code form a missing folder gives an empty string instead of throwing.
std::string ReadRunLog() {
  std::string all;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("log", error)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    all += text.str();
  }
  return all;
}

}  // namespace catalogue_test
