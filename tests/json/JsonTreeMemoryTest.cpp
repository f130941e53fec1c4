#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "json/JsonParser.h"

namespace {

// A list of count objects, each with a number, an ASCII text longer than a
// block of the string scanner and a Chinese text.
std::string Document(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "{\"n\":" + n + ".5,\"url\":\"http://download.example/soft/" + n +
            "/setup.exe\",\"name\":\"图像处理工具 " + n + "\"},";
  }
  return text + "]";
}

void CollectNumbers(TJsonBase* value, std::vector<TJsonNumber*>& numbers) {
  if (auto* number = dynamic_cast<TJsonNumber*>(value)) numbers.push_back(number);
  if (auto* pair = dynamic_cast<TJsonObjectMethod*>(value)) CollectNumbers(pair->Value.get(), numbers);
  for (int i = 0; i < value->ChildCount(); ++i) CollectNumbers(value->ChildAt(i), numbers);
}

// Small documents live on heap blocks, large ones on mapped blocks, a long
// list in a piece of its own. Values taken out of a tree stay usable after
// the rest of it is freed, and values made outside a parse mix freely with
// parsed ones.
TEST(JsonTreeMemory, ValuesOutliveTheirDocument) {
  for (int count : {3, 3000, 20000}) {
    SCOPED_TRACE(count);
    std::vector<std::unique_ptr<TJsonBase>> kept;
    {
      std::unique_ptr<TJsonBase> root = TJsonParser::Parse(Document(count));
      ASSERT_NE(root, nullptr);
      ASSERT_EQ(root->ChildCount(), count);
      std::vector<TJsonNumber*> numbers;
      CollectNumbers(root.get(), numbers);
      ASSERT_EQ(numbers.size(), size_t(count));
      for (TJsonNumber* number : numbers)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(number) % alignof(TJsonNumber), 0u);

      auto* first = dynamic_cast<TJsonObject*>(root->ChildAt(0));
      auto* last = dynamic_cast<TJsonObject*>(root->ChildAt(count - 1));
      auto* pair = dynamic_cast<TJsonObjectMethod*>(last->ChildAt(1));
      kept.push_back(std::move(pair->Value));
      auto text = std::make_unique<TJsonString>();
      text->Value = u"made by hand";
      first->AppendChild(std::move(text));
      kept.push_back(TJsonParser::Parse(Document(1)));
      root->ReplaceChildAt(0, nullptr);
    }
    auto* url = dynamic_cast<TJsonString*>(kept[0].get());
    ASSERT_NE(url, nullptr);
    const std::string n = std::to_string(count - 1);
    const std::string expected = "http://download.example/soft/" + n + "/setup.exe";
    EXPECT_EQ(std::u16string(url->Value), std::u16string(expected.begin(), expected.end()));
    url->Value.append(200, u'x');  // grows on the heap, frees the piece it had
    EXPECT_EQ(kept[1]->ChildCount(), 1);
  }
}

// Texts of every length around the scanner's 16-byte steps and the
// parser's short-text limit, plain, non-ASCII and escaped.
TEST(JsonTreeMemory, TextsOfEveryLengthDecodeWhole) {
  for (size_t length = 0; length <= 140; ++length) {
    SCOPED_TRACE(length);
    std::u16string ascii, chinese, escaped;
    std::string asciiText, chineseText, escapedText;
    for (size_t i = 0; i < length; ++i) {
      const char c = static_cast<char>('a' + i % 26);
      ascii += static_cast<char16_t>(c);
      asciiText += c;
      chinese += i % 3 ? u'\u56fe' : static_cast<char16_t>(c);
      chineseText += i % 3 ? std::string("\xE5\x9B\xBE") : std::string(1, c);
      escaped += i % 5 ? static_cast<char16_t>(c) : u'"';
      escapedText += i % 5 ? std::string(1, c) : std::string("\\\"");
    }
    for (const auto& [text, expected] :
         {std::pair{asciiText, ascii}, std::pair{chineseText, chinese}, std::pair{escapedText, escaped}}) {
      std::unique_ptr<TJsonBase> root = TJsonParser::Parse("[\"" + text + "\",\"" + text + "\"]");
      ASSERT_NE(root, nullptr);
      for (int i = 0; i < 2; ++i) {
        auto* value = dynamic_cast<TJsonString*>(root->ChildAt(i));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::u16string(value->Value), expected);
      }
    }
  }
}

}  // namespace
