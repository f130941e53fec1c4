#include <gtest/gtest.h>

#include <cstdio>

#include "json/JsonParser.h"

namespace {

// A compact text of a tree: scalars as in JSON, numbers with up to 18
// significant digits, string code units outside printable ASCII as \uXXXX.
std::string Dump(TJsonBase* value) {
  if (!value) return "none";
  if (auto* number = dynamic_cast<TJsonNumber*>(value)) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.18Lg", number->Value);
    return buffer;
  }
  if (auto* text = dynamic_cast<TJsonString*>(value)) {
    std::string out = "\"";
    for (char16_t c : text->Value) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        out += static_cast<char>(c);
      } else {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
        out += buffer;
      }
    }
    return out + "\"";
  }
  if (auto* boolean = dynamic_cast<TJsonBoolean*>(value)) return boolean->Value ? "true" : "false";
  if (dynamic_cast<TJsonNull*>(value)) return "null";
  if (auto* object = dynamic_cast<TJsonObject*>(value)) {
    std::string out = "{";
    for (int i = 0; i < object->ChildCount(); ++i) {
      auto* pair = dynamic_cast<TJsonObjectMethod*>(object->ChildAt(i));
      TJsonString name;
      name.Value = pair->Name;
      if (i) out += ',';
      out += Dump(&name);
      out += ':';
      out += Dump(pair->Value.get());
    }
    return out + "}";
  }
  if (auto* list = dynamic_cast<TJsonList*>(value)) {
    std::string out = "[";
    for (int i = 0; i < list->ChildCount(); ++i) {
      if (i) out += ',';
      out += Dump(list->ChildAt(i));
    }
    return out + "]";
  }
  return "?";
}

std::string ParseDump(std::string_view text) { return Dump(TJsonParser::Parse(text).get()); }

struct Case {
  std::string input;
  std::string expected;  // Dump of the tree, or "none"
};

const Case kCases[] = {
    // Separators: optional and trailing commas, but never two in a row.
    {R"({"a":1,"b":2,})", R"({"a":1,"b":2})"},
    {R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
    {"[1 2]", "[1,2]"},
    {"[1,2,]", "[1,2]"},
    {"[1,,2]", "none"},
    {"[,1]", "none"},
    {"[]", "[]"},
    {"{}", "{}"},
    {"[[1],[2,[3]],{}]", "[[1],[2,[3]],{}]"},
    // Missing pieces.
    {"", "none"},
    {"   ", "none"},
    {"[1", "none"},
    {R"({"a":1)", "none"},
    {R"({"a" 1})", "none"},
    {R"({"a":})", "none"},
    {"{a:1}", "none"},
    {"{'a':1}", "none"},
    // Literals: no check of what follows, case-sensitive.
    {" true", "true"},
    {"truex", "true"},
    {"True", "none"},
    {"false", "false"},
    {"nullx", "null"},
    {"nul", "none"},
    // Numbers.
    {"-", "none"},
    {"+", "none"},
    {"1.", "none"},
    {"1e", "none"},
    {"1e+", "none"},
    {".5", "none"},
    {"[1.]", "none"},
    {"+5", "5"},
    {"007", "7"},
    {"-0.5e+3", "-500"},
    {"1E2", "100"},
    {"2.25", "2.25"},
    {"1.5.3", "1.5"},
    {"123456789012345678", "123456789012345678"},
    {"1e5000", "none"},
    {"[1, 1e5000]", "none"},
    // Strings: any raw byte, escapes on the raw bytes, strict UTF-8.
    {R"("abc)", "none"},
    {R"("abc\")", "none"},
    {R"("a\qb")", R"("ab")"},
    {R"("a\\")", R"("a\u005C")"},
    {R"("\"\'\/\\\b\f\n\r\t")", R"("\u0022'/\u005C\u0008\u000C\u000A\u000D\u0009")"},
    {R"("\u00e9\u00E9")", R"("\u00E9\u00E9")"},
    {R"("\uD83D\uDE00")", R"("\uD83D\uDE00")"},
    {R"("\uDE00")", R"("\uDE00")"},
    {R"("a\u0000b")", R"("a\u0000b")"},
    {R"("\u00zz")", "none"},
    {R"(["ok", "\u00zz"])", "none"},
    {R"("\u12")", "none"},
    {"\"\xE4\xB8\xAD\xE6\x96\x87\"", R"("\u4E2D\u6587")"},
    {"\"\xE4\xB8\xAD\\n\xE6\x96\x87\"", R"("\u4E2D\u000A\u6587")"},
    {"\"\xF0\x9F\x98\x80\"", R"("\uD83D\uDE00")"},
    {"[\"\xC3\x28\", 1]", R"(["",1])"},
    {"[\"\xC3\\n\xA9\", 1]", R"(["",1])"},
    {"[\"x\\u0041\xE4\xB8\", 2]", R"(["",2])"},
    {"\"\xED\xA0\x80\"", R"("")"},
    {"\"\xC0\x80\"", R"("")"},
    {"{\"\xFF\":1}", R"({"":1})"},
    {"\"a\nb\x01\"", R"("a\u000Ab\u0001")"},
    {R"("text" more)", R"("text")"},
    // Whitespace is every byte up to 0x20, NUL included.
    {std::string("\x00\x01\x1F[\x00 1\t]", 9), "[1]"},
    {"\x7F"
     "1",
     "none"},
    {"\xA0"
     "1",
     "none"},
    // Byte order mark.
    {"\xEF\xBB\xBF", "none"},
    {"\xEF\xBB\xBF{}", "{}"},
    {"\xEF\xBB\xBF \"x\"", R"("x")"},
    {"[1,2] trailing", "[1,2]"},
};

TEST(JsonParser, EdgeCasesTable) {
  for (const Case& c : kCases) EXPECT_EQ(ParseDump(c.input), c.expected) << "input: " << c.input;
}

TEST(JsonParser, EveryCutOfAValidDocumentFailsCleanly) {
  // A document cut at any byte is missing its closing bracket: none, never a
  // crash or a partial tree.
  const std::string text = "{\"body\":[{\"a\":\"\xE4\xB8\xAD\\u00e9\",\"n\":-1.5e3,\"t\":true},null,[]]}";
  ASSERT_NE(ParseDump(text), "none");
  for (size_t cut = 0; cut < text.size(); ++cut)
    EXPECT_EQ(ParseDump(text.substr(0, cut)), "none") << "cut at " << cut;
}

TEST(JsonParser, NestingBeyondTheLimitYieldsNone) {
  const int limit = TJsonParser::MaxDepth;
  auto nested = [](int depth, char open, char close) {
    return std::string(static_cast<size_t>(depth), open) + std::string(static_cast<size_t>(depth), close);
  };
  EXPECT_NE(ParseDump(nested(limit, '[', ']')), "none");
  EXPECT_EQ(ParseDump(nested(limit + 1, '[', ']')), "none");
  // Objects count as well.
  std::string objects;
  for (int i = 0; i < limit + 1; ++i) objects += "{\"a\":";
  objects += "1" + std::string(static_cast<size_t>(limit + 1), '}');
  EXPECT_EQ(ParseDump(objects), "none");
  // Far deeper than the stack would take, and unclosed.
  EXPECT_EQ(ParseDump(std::string(1000000, '[')), "none");
}

}  // namespace
