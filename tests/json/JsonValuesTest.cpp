/*
 * Exercises the JSON value classes on trees from TJsonParser::Parse and on values built by hand:
 * kind codes, name lookup in objects, typed reads by position, kind checks, and the value and
 * child slots of scalars and containers. A typed read that meets the wrong kind must throw
 * EInvalidCast, while a position out of range gives an empty or zero default. Name lookups must
 * answer the same whether the object's name index is filled or not, and removing a child moves the
 * last one into the gap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "json/JsonParser.h"
#include "platform/CodePage.h"

namespace {

// Ownership passes from the base pointer to the typed one, so the tree is freed once, through the
// returned pointer.
template <class T>
std::unique_ptr<T> ParseAs(std::string_view text) {
  std::unique_ptr<TJsonBase> root = TJsonParser::Parse(text);
  T* typed = dynamic_cast<T*>(root.get());
  EXPECT_NE(typed, nullptr) << text;
  root.release();
  return std::unique_ptr<T>(typed);
}

// Only EInvalidCast is caught here; an action that returns normally is a failure, and any other
// exception reaches the test framework.
void ExpectInvalidCast(const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "no invalid-cast error";
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.ClassName(), "EInvalidCast");
    EXPECT_EQ(e.Message(), "Invalid class typecast");
  }
}

// The base class, the custom list and the name/value pair all report code 0 and "jsBase"; only the
// six concrete kinds have codes 1 to 6.
TEST(JsonValues, KindCodesAndNames) {
  struct Kind {
    std::unique_ptr<TJsonBase> value;
    int code;
    const char* name;
  };
  Kind kinds[] = {
      {std::make_unique<TJsonBase>(), 0, "jsBase"},
      {std::make_unique<TJsonCustomList>(), 0, "jsBase"},
      {std::make_unique<TJsonObjectMethod>(), 0, "jsBase"},
      {std::make_unique<TJsonNumber>(), 1, "jsNumber"},
      {std::make_unique<TJsonString>(), 2, "jsString"},
      {std::make_unique<TJsonBoolean>(), 3, "jsBoolean"},
      {std::make_unique<TJsonNull>(), 4, "jsNull"},
      {std::make_unique<TJsonList>(), 5, "jsList"},
      {std::make_unique<TJsonObject>(), 6, "jsObject"},
  };
  for (const Kind& k : kinds) {
    EXPECT_EQ(k.value->KindCode(), k.code) << k.name;
    EXPECT_EQ(k.value->KindName(), k.name);
  }
}

// Both "x" fields stay as children, but each name lookup stops at the first, so position 1 reads
// as the value of position 0.
TEST(JsonValues, DuplicateNamesReachTheFirstField) {
  auto object = ParseAs<TJsonObject>(R"({"x":1,"x":2,"y":3})");
  EXPECT_EQ(object->ChildCount(), 3);
  EXPECT_EQ(object->PositionOfName(u"x"), 0);
  EXPECT_EQ(object->IntegerAt(1), 1);  // position 1 is reached through its name
  EXPECT_EQ(object->IntegerAt(2), 3);
  auto* second = dynamic_cast<TJsonObjectMethod*>(object->ChildAt(1));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Name, u"x");
  EXPECT_EQ(dynamic_cast<TJsonNumber*>(second->Value.get())->Value, 2);
  // ValueAt(1) resolves through the name "x", so it gives the first field's value, 1, not 2.
  EXPECT_EQ(object->ValueAt(1), object->ValueOfName(u"x"));
  EXPECT_EQ(object->ValueOfName(u"z"), nullptr);
  EXPECT_EQ(object->ValueOfName(u"X"), nullptr);  // case-sensitive
  EXPECT_EQ(object->NameAt(3), u"");
  EXPECT_EQ(object->ValueAt(-1), nullptr);
}

// Positional reads go through the field's name, so an empty name gives the defaults, while lookup
// by the empty name still finds the value.
TEST(JsonValues, EmptyNameIsFoundByNameButNeverByPosition) {
  auto object = ParseAs<TJsonObject>(R"({"":"v"})");
  EXPECT_EQ(object->TextAt(0), "");
  EXPECT_EQ(object->ValueAt(0), nullptr);
  auto* value = dynamic_cast<TJsonString*>(object->ValueOfName(u""));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value, u"v");
}

TEST(JsonValues, ObjectWithoutNameIndexScansForTheFirstField) {
  // The object is built with false, and AppendChild below leaves its index empty, so lookups must
  // fall back to scanning the children in order.
  TJsonObject object(false);
  for (int value : {1, 2}) {
    auto pair = std::make_unique<TJsonObjectMethod>();
    pair->Name.assign(1, u'k');
    auto number = std::make_unique<TJsonNumber>();
    number->Value = value;
    pair->Value = std::move(number);
    object.AppendChild(std::move(pair));
  }
  EXPECT_EQ(object.PositionOfName(u"k"), 0);
  EXPECT_EQ(object.IntegerAt(1), 1);
  // AppendChild leaves the name index alone.
  EXPECT_EQ(object.NameIndex().SearchName(u"k"), -1);
}

// The parser leaves the name index to be built on first use (small objects
// are scanned instead). Whatever the size, and also after the children
// change, lookups must answer as an index filled during parsing would.
TEST(JsonValues, NameIndexAnswersAsIfFilledWhileParsing) {
  // 3 fields stay under the parser's index threshold; 17 and 40 go past it.
  for (int fields : {3, 17, 40}) {
    std::string text = "{";
    std::vector<std::u16string> names;
    for (int i = 0; i < fields; ++i) {
      // Every third name repeats an earlier one; one name is empty.
      const int id = i % 3 == 2 ? i / 2 : i;
      const std::string name = i == 1 ? "" : "n" + std::to_string(id);
      text += "\"" + name + "\":" + std::to_string(i) + ",";
      names.emplace_back(name.begin(), name.end());
    }
    text += "}";
    // The reference index gets every name with its position in document order, as an index filled
    // during parsing would.
    TJsonBalTree expected;
    for (int i = 0; i < fields; ++i) expected.InsertName(names[static_cast<size_t>(i)], i);

    auto object = ParseAs<TJsonObject>(text);
    ASSERT_EQ(object->ChildCount(), fields);
    for (int i = 0; i < fields; ++i) {
      const std::u16string& name = names[static_cast<size_t>(i)];
      EXPECT_EQ(object->PositionOfName(name), expected.SearchName(name))
          << fields << " fields, position " << i;
      // Each field holds its own position, so reading position i by its name yields the position
      // of that name's first field; the empty name reads as 0.
      EXPECT_EQ(object->IntegerAt(i), name.empty() ? 0 : expected.SearchName(name)) << fields << " fields";
    }
    EXPECT_EQ(object->PositionOfName(u"absent"), -1);

    // Removing a field moves the last one into its place; the index keeps
    // the positions it was given.
    auto again = ParseAs<TJsonObject>(text);
    // Position 0 now holds the last field, and an unnamed pair is appended; the expected answers
    // remain the original document positions.
    again->RemoveChildAt(0);
    again->AppendChild(std::make_unique<TJsonObjectMethod>());
    for (const std::u16string& name : names)
      EXPECT_EQ(again->PositionOfName(name), expected.SearchName(name));
    // "n0" keeps position 0 even though its field has been removed.
    EXPECT_EQ(again->NameIndex().SearchName(u"n0"), 0);
  }
}

TEST(JsonValues, ReadingByPositionAsAKind) {
  auto object = ParseAs<TJsonObject>(R"({"a":"s","n":5,"d":"中文","z":null})");
  EXPECT_EQ(object->TextAt(0), "s");
  ExpectInvalidCast([&] { object->TextAt(1); });
  EXPECT_EQ(object->TextAt(4), "");
  EXPECT_EQ(object->TextAt(2), platform::AnsiText("中文"));
  EXPECT_EQ(object->WideTextAt(2), u"中文");
  ExpectInvalidCast([&] { object->TextAt(3); });     // null is no text
  ExpectInvalidCast([&] { object->IntegerAt(3); });  // nor a number
  ExpectInvalidCast([&] { object->BooleanAt(0); });

  // IntegerAt truncates toward zero, 1.9 to 1 and -2.7 to -2, and 4294967297 is 2^32 + 1, whose
  // low 32 bits are 1.
  auto list = ParseAs<TJsonList>(R"([1.9, -2.7, "x", true, null, 4294967297])");
  EXPECT_EQ(list->IntegerAt(0), 1);
  EXPECT_EQ(list->IntegerAt(1), -2);
  EXPECT_EQ(list->IntegerAt(5), 1);  // low 32 bits
  EXPECT_DOUBLE_EQ(list->FloatAt(1), -2.7);
  EXPECT_TRUE(list->BooleanAt(3));
  EXPECT_EQ(list->TextAt(2), "x");
  EXPECT_EQ(list->IntegerAt(9), 0);
  EXPECT_EQ(list->FloatAt(-1), 0.0);
  EXPECT_FALSE(list->BooleanAt(6));
  EXPECT_EQ(list->WideTextAt(6), u"");
  ExpectInvalidCast([&] { list->FloatAt(2); });
  ExpectInvalidCast([&] { list->TextAt(0); });
}

TEST(JsonValues, KindCheck) {
  TJsonList list;
  TJsonNull null;
  // A null argument comes back as null without an error, and asking for a base class of the actual
  // kind succeeds.
  EXPECT_EQ(JsonAs<TJsonObject>(nullptr), nullptr);
  EXPECT_EQ(JsonAs<TJsonCustomList>(&list), &list);
  EXPECT_EQ(JsonAs<TJsonList>(&list), &list);
  ExpectInvalidCast([&] { JsonAs<TJsonObject>(&list); });
  ExpectInvalidCast([&] { JsonAs<TJsonList>(&null); });
}

// WriteValue converts the variant to the slot's own kind; text that is not a number, and an empty
// variant, throw EConvertError when written to a number.
TEST(JsonValues, ScalarSlots) {
  TJsonNumber number;
  number.WriteValue(JsonVariant(u"2.5"));
  EXPECT_EQ(number.ReadValue(), JsonVariant(2.5L));
  number.WriteValue(JsonVariant(true));
  EXPECT_EQ(number.Value, 1);
  EXPECT_THROW(number.WriteValue(JsonVariant(u"abc")), EConvertError);
  EXPECT_THROW(number.WriteValue(JsonVariant()), EConvertError);

  TJsonString text;
  text.WriteValue(JsonVariant(1.5));
  EXPECT_EQ(text.ReadValue(), JsonVariant(u"1.5"));

  TJsonBoolean boolean;
  boolean.WriteValue(JsonVariant(u"TRUE"));
  EXPECT_EQ(boolean.ReadValue(), JsonVariant(true));
  boolean.WriteValue(JsonVariant(0));
  EXPECT_FALSE(boolean.Value);

  TJsonNull null;
  null.WriteValue(JsonVariant(1));  // ignored
  EXPECT_TRUE(null.ReadValue().IsNull());
  // Scalars have no children; ChildByKey hands back the scalar itself whatever the key.
  for (TJsonBase* scalar : std::initializer_list<TJsonBase*>{&number, &text, &boolean, &null}) {
    EXPECT_EQ(scalar->ChildCount(), 0);
    EXPECT_EQ(scalar->ChildAt(0), nullptr);
    EXPECT_EQ(scalar->ChildByKey(JsonVariant(0)), scalar);
  }
}

// On an object a text key yields the field's value and a numeric key yields the pair; on a list a
// numeric key yields the child, a text key the list itself, and a key out of range null.
TEST(JsonValues, ContainerSlots) {
  auto object = ParseAs<TJsonObject>(R"({"a":[10,20,30],"b":"t"})");
  EXPECT_TRUE(object->ReadValue().IsNull());
  auto* list = dynamic_cast<TJsonList*>(object->ChildByKey(JsonVariant(u"a")));
  ASSERT_NE(list, nullptr);
  // A numeric key on an object yields the pair, not its value.
  EXPECT_NE(dynamic_cast<TJsonObjectMethod*>(object->ChildByKey(JsonVariant(1))), nullptr);
  EXPECT_EQ(list->ChildByKey(JsonVariant(1)), list->ChildAt(1));
  EXPECT_EQ(list->ChildByKey(JsonVariant(u"1")), list);
  EXPECT_EQ(list->ChildByKey(JsonVariant(7)), nullptr);

  // EntryAt reports a list position as decimal text and an object field by its name, and returns
  // the value in both cases.
  AnsiString name;
  EXPECT_EQ(list->EntryAt(2, name), list->ChildAt(2));
  EXPECT_EQ(name, "2");
  EXPECT_EQ(object->EntryAt(1, name), object->ValueOfName(u"b"));
  EXPECT_EQ(name, "b");

  EXPECT_EQ(list->PositionOf(list->ChildAt(2)), 2);
  EXPECT_EQ(list->PositionOf(object.get()), -1);
  EXPECT_EQ(list->AppendChild(nullptr), -1);
  EXPECT_EQ(list->AppendChild(std::make_unique<TJsonNumber>()), 3);

  // Removing moves the last child into the gap.
  TJsonBase* last = list->ChildAt(3);
  // The last child, at position 3, fills position 0, so the count drops from 4 to 3.
  list->RemoveChildAt(0);
  EXPECT_EQ(list->ChildCount(), 3);
  EXPECT_EQ(list->ChildAt(0), last);
  // Removing or replacing at a position past the end leaves the list unchanged.
  list->RemoveChildAt(5);
  EXPECT_EQ(list->ChildCount(), 3);

  list->ReplaceChildAt(1, std::make_unique<TJsonNull>());
  EXPECT_EQ(list->ChildAt(1)->KindCode(), 4);
  list->ReplaceChildAt(3, std::make_unique<TJsonNull>());
  EXPECT_EQ(list->ChildCount(), 3);
}

TEST(JsonValues, ContainersFreeTheirChildrenFromTheLast) {
  // The vector is static because a local class cannot capture locals, and the destructor of each
  // Probe records its id there.
  static std::vector<int> freed;
  struct Probe : TJsonNull {
    explicit Probe(int id) : id(id) {}
    ~Probe() override { freed.push_back(id); }
    int id;
  };
  freed.clear();
  {
    TJsonList list;
    for (int id = 0; id < 3; ++id) list.AppendChild(std::make_unique<Probe>(id));
  }
  EXPECT_EQ(freed, (std::vector<int>{2, 1, 0}));
}

}  // namespace
