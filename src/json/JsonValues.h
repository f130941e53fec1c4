#pragma once
// The JSON value tree. Every value is owned by exactly one container (a list
// slot or a name/value pair); the root's owner frees the whole tree.
// The virtual operations are declared in their slot order.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "json/JsonArena.h"
#include "json/JsonBalTree.h"
#include "json/JsonVariant.h"
#include "platform/Exception.h"

class TJsonBase {
 public:
  TJsonBase() = default;
  virtual ~TJsonBase() = default;
  TJsonBase(const TJsonBase&) = delete;
  TJsonBase& operator=(const TJsonBase&) = delete;

  // Values made by the parser share their document's memory blocks. A
  // class needing more than 8-byte alignment declares its own new.
  static void* operator new(size_t size);
  static void operator delete(void* value) noexcept;

  // Slot 0: the scalar value; null for containers and the base.
  virtual JsonVariant ReadValue() const;
  // Slot 1: stores a converted scalar; ignored by containers and the base.
  // Raises EConvertError when the variant has no such form.
  virtual void WriteValue(const JsonVariant& value);
  // Slot 2: the child at the position, or none (always none for scalars).
  virtual TJsonBase* ChildAt(int position);
  // Slot 3: frees the child at the position and stores value there; outside
  // the range (and for scalars) value is dropped.
  virtual void ReplaceChildAt(int position, std::unique_ptr<TJsonBase> value);
  // Slot 4: number of children (0 for scalars).
  virtual int ChildCount() const;
  // Slot 5: scalars give themselves; lists the child at a numeric key, else
  // themselves; objects the value of a text key.
  virtual TJsonBase* ChildByKey(const JsonVariant& key);
  // Slots 6 and 7: the kind code (0..6) and its name ("jsBase".."jsObject").
  virtual uint8_t KindCode() const;
  virtual AnsiString KindName() const;
};

class TJsonNumber : public TJsonBase {
 public:
  long double Value = 0;

  static void* operator new(size_t size);

  JsonVariant ReadValue() const override;
  void WriteValue(const JsonVariant& value) override;
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
};

class TJsonString : public TJsonBase {
 public:
  JsonText Value;

  JsonVariant ReadValue() const override;
  void WriteValue(const JsonVariant& value) override;
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
};

class TJsonBoolean : public TJsonBase {
 public:
  bool Value = false;

  JsonVariant ReadValue() const override;
  void WriteValue(const JsonVariant& value) override;
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
};

class TJsonNull : public TJsonBase {
 public:
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
};

// One field of an object: its name and its owned value. Reached through its
// fields only; the slots behave as the base's.
class TJsonObjectMethod : public TJsonBase {
 public:
  std::unique_ptr<TJsonBase> Value;
  JsonText Name;
};

// An ordered list of owned children.
class TJsonCustomList : public TJsonBase {
 public:
  // Frees the children from the last down to the first.
  ~TJsonCustomList() override;

  TJsonBase* ChildAt(int position) override;
  void ReplaceChildAt(int position, std::unique_ptr<TJsonBase> value) override;
  int ChildCount() const override;
  TJsonBase* ChildByKey(const JsonVariant& key) override;

  // Slot 8: the child and its name (the position in decimal).
  virtual TJsonBase* EntryAt(int position, AnsiString& name);
  // Slot 9: takes ownership and appends; the new position, or -1 (and
  // nothing added) for no value.
  virtual int AppendChild(std::unique_ptr<TJsonBase> value);
  // Slot 10: frees the child; the last child moves into its place. Outside
  // the range nothing happens.
  virtual void RemoveChildAt(int position);
  // Slot 11: the position of that very object among the children, or -1.
  virtual int PositionOf(const TJsonBase* value) const;
  // Slots 12 to 16: the element's value as the given kind; no element gives
  // 0 / empty / false. An element of another kind raises EInvalidCast.
  virtual int32_t IntegerAt(int position);  // truncated toward zero
  virtual AnsiString TextAt(int position);  // in the ANSI code page
  virtual std::u16string WideTextAt(int position);
  virtual double FloatAt(int position);
  virtual bool BooleanAt(int position);

  // Makes room for count children without changing the list.
  void Reserve(int count);

 protected:
  std::vector<std::unique_ptr<TJsonBase>, json_detail::JsonAllocator<std::unique_ptr<TJsonBase>>> children_;
};

// A JSON array.
class TJsonList : public TJsonCustomList {
 public:
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
};

// A JSON object: TJsonObjectMethod pairs in the order they were added, and a
// name index from each name to its first field.
class TJsonObject : public TJsonCustomList {
 public:
  explicit TJsonObject(bool useNameIndex = true) : UseNameIndex(useNameIndex) {}

  const bool UseNameIndex;

  TJsonBase* ChildByKey(const JsonVariant& key) override;
  uint8_t KindCode() const override;
  AnsiString KindName() const override;
  // The name in the ANSI code page and ValueAt(position).
  TJsonBase* EntryAt(int position, AnsiString& name) override;
  // Slots 12 to 16 read ValueAt(position).
  int32_t IntegerAt(int position) override;
  AnsiString TextAt(int position) override;
  std::u16string WideTextAt(int position) override;
  double FloatAt(int position) override;
  bool BooleanAt(int position) override;

  // The position of the first field of that name (through the name index
  // when UseNameIndex, else by scanning), or -1.
  int PositionOfName(std::u16string_view name) const;
  // The value of the first field of that name, or none.
  TJsonBase* ValueOfName(std::u16string_view name) const;
  // The name of the field at the position; empty outside the range.
  std::u16string NameAt(int position) const;
  // The value found by the name at the position: the first field of that
  // name; none for an empty name or outside the range.
  TJsonBase* ValueAt(int position) const;

  // Changing the children first completes the name index (see
  // IndexNamesLater), so that it keeps the names the parser gave it.
  int AppendChild(std::unique_ptr<TJsonBase> value) override;
  void RemoveChildAt(int position) override;
  void ReplaceChildAt(int position, std::unique_ptr<TJsonBase> value) override;

  // The first count children (pairs) count as inserted into the name index
  // in order, as by InsertName; the tree itself is built when a lookup
  // first needs it. Ignored without UseNameIndex. The parser calls it for
  // every object it makes.
  void IndexNamesLater(int count);

  // The index the parser fills (AppendChild does not touch it).
  TJsonBalTree& NameIndex() {
    IndexPendingNames();
    return nameIndex_;
  }

 private:
  // Up to this many pending names are searched by a scan: for the small
  // objects of a catalogue that is cheaper than building a tree at all.
  static constexpr int kScanLimit = 16;

  const TJsonObjectMethod* PairAt(int position) const;
  void IndexPendingNames() const;

  mutable TJsonBalTree nameIndex_;
  // Pairs at positions 0.. that belong in the index but are not in the tree.
  mutable int pendingNames_ = 0;
};

// Kind check: no value passes as none; a value that is not a T raises
// EInvalidCast ("Invalid class typecast").
[[noreturn]] void RaiseInvalidCast();
template <class T>
T* JsonAs(TJsonBase* value) {
  if (!value) return nullptr;
  // The exact class is by far the common case and costs one comparison;
  // dynamic_cast walks the class hierarchy.
  if (typeid(*value) == typeid(T)) return static_cast<T*>(value);
  if (T* typed = dynamic_cast<T*>(value)) return typed;
  RaiseInvalidCast();
}
