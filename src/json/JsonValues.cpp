/*
 * Implements the JSON value tree: scalar nodes that hold a number, text, boolean or null, list
 * nodes that own an ordered vector of children, and object nodes whose children are name/value
 * pairs with a name index built on demand. Every node is allocated from the JSON arena through the
 * class-level new and delete. Scalars are read and written through JsonVariant conversions. The
 * typed accessors of lists and objects first find an element and then check its kind with JsonAs,
 * so a missing element gives a default while a wrong kind throws. Objects count the leading pairs
 * not yet put into the index and fold them in before any change to the children.
 */
#include "json/JsonValues.h"

#include <algorithm>
#include <cmath>

#include "json/JsonArena.h"
#include "platform/CodePage.h"

// Shared by every JsonAs instantiation; it always throws, so JsonAs never reaches the end of its
// body without a result.
void RaiseInvalidCast() { throw EInvalidCast("Invalid class typecast"); }

// ---- TJsonBase and the scalars

static_assert(alignof(TJsonObject) <= 8 && alignof(TJsonString) <= 8 && alignof(TJsonObjectMethod) <= 8);
// Node classes without their own new come here; the static_assert above checks that three of them
// need no more than 8-byte alignment.
void* TJsonBase::operator new(size_t size) { return json_detail::JsonArena::AllocateValue(size); }
// long double may need more than 8-byte alignment, so the number node passes its own alignment to
// the arena.
void* TJsonNumber::operator new(size_t size) {
  return json_detail::JsonArena::AllocateValue(size, alignof(TJsonNumber));
}
// Memory goes back to the arena, so the unique_ptr that owns a child frees into the same blocks
// that new took it from.
void TJsonBase::operator delete(void* value) noexcept { json_detail::JsonArena::FreeValue(value); }

// Base defaults: a null variant, writes ignored, no children, and ChildByKey returning the node
// itself, which all scalars inherit.
JsonVariant TJsonBase::ReadValue() const { return JsonVariant(); }
void TJsonBase::WriteValue(const JsonVariant&) {}
TJsonBase* TJsonBase::ChildAt(int) { return nullptr; }
void TJsonBase::ReplaceChildAt(int, std::unique_ptr<TJsonBase>) {}
int TJsonBase::ChildCount() const { return 0; }
TJsonBase* TJsonBase::ChildByKey(const JsonVariant&) { return this; }
uint8_t TJsonBase::KindCode() const { return 0; }
AnsiString TJsonBase::KindName() const { return "jsBase"; }

JsonVariant TJsonNumber::ReadValue() const { return JsonVariant(Value); }
// A null variant or non-numeric text makes AsFloat throw EConvertError before Value is assigned,
// so Value keeps its old number.
void TJsonNumber::WriteValue(const JsonVariant& value) { Value = value.AsFloat(); }
uint8_t TJsonNumber::KindCode() const { return 1; }
AnsiString TJsonNumber::KindName() const { return "jsNumber"; }

// Returns a copy, so the variant stays valid after the node changes or is freed.
JsonVariant TJsonString::ReadValue() const { return JsonVariant(std::u16string(Value)); }
void TJsonString::WriteValue(const JsonVariant& value) {
  // A null variant stores empty text; a number is stored in its AsText form, e.g. 2.5 becomes
  // "2.5".
  const std::u16string text = value.AsText();
  Value.assign(text.data(), text.size());
}
uint8_t TJsonString::KindCode() const { return 2; }
AnsiString TJsonString::KindName() const { return "jsString"; }

JsonVariant TJsonBoolean::ReadValue() const { return JsonVariant(Value); }
// Text "true" or "false" in any letter case, or numeric text, is accepted; anything else throws
// EConvertError before Value changes.
void TJsonBoolean::WriteValue(const JsonVariant& value) { Value = value.AsBoolean(); }
uint8_t TJsonBoolean::KindCode() const { return 3; }
AnsiString TJsonBoolean::KindName() const { return "jsBoolean"; }

uint8_t TJsonNull::KindCode() const { return 4; }
AnsiString TJsonNull::KindName() const { return "jsNull"; }

// ---- Reading an element as a given kind (slots 12 to 16)

namespace {

// Truncates toward zero and keeps the low 32 bits of the 64-bit value: 4294967297.9 gives 1, and
// -1.5 gives -1. A missing element gives 0; another kind throws EInvalidCast from JsonAs.
int32_t IntegerOf(TJsonBase* element) {
  const TJsonNumber* number = JsonAs<TJsonNumber>(element);
  if (!number) return 0;
  // NaN fails both comparisons of the range test below, so it throws just like a value outside 64
  // bits.
  const long double truncated = std::trunc(number->Value);
  // Beyond 64 bits there is no integer to take the low 32 bits of.
  if (!(truncated >= -9223372036854775808.0L && truncated < 9223372036854775808.0L))
    throw EConvertError("Invalid floating point operation");
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(truncated)));
}

std::u16string WideTextOf(TJsonBase* element) {
  const TJsonString* text = JsonAs<TJsonString>(element);
  return text ? std::u16string(text->Value) : std::u16string();
}

// A missing element gives empty text; a string node's UTF-16 text is converted with
// platform::Utf16ToAnsi.
AnsiString TextOf(TJsonBase* element) {
  const TJsonString* text = JsonAs<TJsonString>(element);
  return text ? platform::Utf16ToAnsi(text->Value) : AnsiString();
}

double FloatOf(TJsonBase* element) {
  const TJsonNumber* number = JsonAs<TJsonNumber>(element);
  return number ? static_cast<double>(number->Value) : 0.0;
}

bool BooleanOf(TJsonBase* element) {
  const TJsonBoolean* boolean = JsonAs<TJsonBoolean>(element);
  return boolean ? boolean->Value : false;
}

// Negative positions are rejected before the unsigned cast, so -1 cannot wrap round to a huge
// index.
bool InRange(int position, size_t count) { return position >= 0 && static_cast<size_t>(position) < count; }

}  // namespace

// ---- TJsonCustomList

TJsonCustomList::~TJsonCustomList() {
  // Removing from the back means RemoveChildAt never has to move a child; the qualified call names
  // the base version, which is also the one a destructor would reach.
  for (int i = static_cast<int>(children_.size()) - 1; i >= 0; --i) TJsonCustomList::RemoveChildAt(i);
}

TJsonBase* TJsonCustomList::ChildAt(int position) {
  return InRange(position, children_.size()) ? children_[static_cast<size_t>(position)].get() : nullptr;
}

void TJsonCustomList::ReplaceChildAt(int position, std::unique_ptr<TJsonBase> value) {
  if (InRange(position, children_.size())) children_[static_cast<size_t>(position)] = std::move(value);
}

int TJsonCustomList::ChildCount() const { return static_cast<int>(children_.size()); }

// A non-float key returns the list itself, as scalars do. A float key is truncated, so 2.9 selects
// child 2; NaN and keys below 0 or at or past the count give null.
TJsonBase* TJsonCustomList::ChildByKey(const JsonVariant& key) {
  if (key.GetKind() != JsonVariant::Kind::Float) return this;
  const long double index = std::trunc(key.AsFloat());
  if (!(index >= 0 && index < static_cast<long double>(children_.size()))) return nullptr;
  return ChildAt(static_cast<int>(index));
}

TJsonBase* TJsonCustomList::EntryAt(int position, AnsiString& name) {
  // The name is set even when the position is out of range and the returned child is null.
  name = std::to_string(position);
  return ChildAt(position);
}

int TJsonCustomList::AppendChild(std::unique_ptr<TJsonBase> value) {
  // A null pointer is refused rather than stored, so AppendChild never stores a null child.
  if (!value) return -1;
  children_.push_back(std::move(value));
  return static_cast<int>(children_.size()) - 1;
}

void TJsonCustomList::RemoveChildAt(int position) {
  if (!InRange(position, children_.size())) return;
  const size_t index = static_cast<size_t>(position);
  // The child is freed before the last one is moved over it. Filling the hole from the back
  // changes the order: removing position 1 of [a, b, c] leaves [a, c].
  children_[index].reset();
  if (index + 1 != children_.size()) children_[index] = std::move(children_.back());
  children_.pop_back();
}

void TJsonCustomList::Reserve(int count) {
  // Zero or negative counts are ignored.
  if (count > 0) children_.reserve(static_cast<size_t>(count));
}

// Compares addresses, not contents, in a linear scan from the front.
int TJsonCustomList::PositionOf(const TJsonBase* value) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == value) return static_cast<int>(i);
  return -1;
}

int32_t TJsonCustomList::IntegerAt(int position) { return IntegerOf(ChildAt(position)); }
AnsiString TJsonCustomList::TextAt(int position) { return TextOf(ChildAt(position)); }
std::u16string TJsonCustomList::WideTextAt(int position) { return WideTextOf(ChildAt(position)); }
double TJsonCustomList::FloatAt(int position) { return FloatOf(ChildAt(position)); }
bool TJsonCustomList::BooleanAt(int position) { return BooleanOf(ChildAt(position)); }

// ---- TJsonList

uint8_t TJsonList::KindCode() const { return 5; }
AnsiString TJsonList::KindName() const { return "jsList"; }

// ---- TJsonObject

uint8_t TJsonObject::KindCode() const { return 6; }
AnsiString TJsonObject::KindName() const { return "jsObject"; }

// Text keys find the first field of that name. Other keys go to the list version: a float indexes
// by position, while null or a boolean returns the object itself.
TJsonBase* TJsonObject::ChildByKey(const JsonVariant& key) {
  if (key.GetKind() == JsonVariant::Kind::Text) return ValueOfName(key.AsText());
  return TJsonCustomList::ChildByKey(key);
}

TJsonBase* TJsonObject::EntryAt(int position, AnsiString& name) {
  name = platform::Utf16ToAnsi(NameAt(position));
  return ValueAt(position);
}

int32_t TJsonObject::IntegerAt(int position) { return IntegerOf(ValueAt(position)); }
AnsiString TJsonObject::TextAt(int position) { return TextOf(ValueAt(position)); }
std::u16string TJsonObject::WideTextAt(int position) { return WideTextOf(ValueAt(position)); }
double TJsonObject::FloatAt(int position) { return FloatOf(ValueAt(position)); }
bool TJsonObject::BooleanAt(int position) { return BooleanOf(ValueAt(position)); }

// Null for a position out of range, a null child, or a child that is not a TJsonObjectMethod; the
// dynamic_cast fallback also accepts classes derived from the pair.
const TJsonObjectMethod* TJsonObject::PairAt(int position) const {
  if (!InRange(position, children_.size())) return nullptr;
  // Children appended by hand need not be pairs; such a child has no name.
  const TJsonBase* child = children_[static_cast<size_t>(position)].get();
  if (child && typeid(*child) == typeid(TJsonObjectMethod))
    return static_cast<const TJsonObjectMethod*>(child);
  return dynamic_cast<const TJsonObjectMethod*>(child);
}

int TJsonObject::AppendChild(std::unique_ptr<TJsonBase> value) {
  // pendingNames_ describes positions 0 to pendingNames_-1, and a removal moves the last child
  // into the hole, so the pending prefix is folded into the tree before the children change.
  IndexPendingNames();
  return TJsonCustomList::AppendChild(std::move(value));
}

void TJsonObject::RemoveChildAt(int position) {
  IndexPendingNames();
  TJsonCustomList::RemoveChildAt(position);
}

void TJsonObject::ReplaceChildAt(int position, std::unique_ptr<TJsonBase> value) {
  IndexPendingNames();
  TJsonCustomList::ReplaceChildAt(position, std::move(value));
}

// Any earlier pending prefix goes into the tree first. Then count is clamped to 0..ChildCount():
// 40 for an object of 30 children becomes 30.
void TJsonObject::IndexNamesLater(int count) {
  if (!UseNameIndex) return;
  IndexPendingNames();
  pendingNames_ = std::min(std::max(count, 0), ChildCount());
}

void TJsonObject::IndexPendingNames() const {
  // Inserting is idempotent (a present name keeps its position), so after
  // running out of memory half-way the next call simply starts again.
  for (int i = 0; i < pendingNames_; ++i)
    if (const TJsonObjectMethod* pair = PairAt(i)) nameIndex_.InsertName(pair->Name, i);
  pendingNames_ = 0;
}

// Over kScanLimit pending names the tree is completed and searched. With the index and nothing
// pending, the tree alone answers. Otherwise a linear scan covers the pending prefix, or every
// child when there is no index: 10 pending names scan positions 0 to 9, while 17 build the tree
// first.
int TJsonObject::PositionOfName(std::u16string_view name) const {
  if (UseNameIndex && pendingNames_ > kScanLimit) IndexPendingNames();
  if (UseNameIndex && pendingNames_ == 0) return nameIndex_.SearchName(name);
  // No index, or a few pending names: the first of them with that name is
  // what the tree would hold.
  const size_t count = pendingNames_ > 0 ? static_cast<size_t>(pendingNames_) : children_.size();
  for (size_t i = 0; i < count; ++i) {
    const TJsonObjectMethod* pair = PairAt(static_cast<int>(i));
    if (pair && pair->Name == name) return static_cast<int>(i);
  }
  return -1;
}

TJsonBase* TJsonObject::ValueOfName(std::u16string_view name) const {
  // A name that is absent gives -1, which PairAt turns into null.
  const TJsonObjectMethod* pair = PairAt(PositionOfName(name));
  return pair ? pair->Value.get() : nullptr;
}

std::u16string TJsonObject::NameAt(int position) const {
  const TJsonObjectMethod* pair = PairAt(position);
  return pair ? std::u16string(pair->Name) : std::u16string();
}

TJsonBase* TJsonObject::ValueAt(int position) const {
  const TJsonObjectMethod* pair = PairAt(position);
  // The value is found again by name, so a later duplicate yields the first field's value: for
  // fields a=1 then a=2, both positions give 1.
  if (!pair || pair->Name.empty()) return nullptr;
  return ValueOfName(pair->Name);
}
