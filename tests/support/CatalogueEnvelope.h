#pragma once
// The catalogue service's envelope around test items, and the run log.
#include <string>
#include <utility>
#include <vector>

namespace catalogue_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// One item as it stands inside the envelope's "msg" string: an object whose
// quotes are escaped. Values are written as given (already JSON, unescaped),
// so a value may be a number or null; names and texts are ANSI.
std::string Item(const Fields& fields);

// The service's reply around the items: {"isSuccess":true,"msg":"[...]"}.
std::string Envelope(const std::vector<std::string>& items);

// A string value as written in an item: "text".
std::string Text(const std::string& ansi);

// The nine fields of a full item (values are texts).
std::string FullItem(const std::string& name, const std::string& key, const std::string& baseUrl,
                     const std::string& icon, const std::string& description);

// Everything the run log holds so far in the current working directory.
std::string ReadRunLog();

}  // namespace catalogue_test
