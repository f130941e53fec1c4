/*
 * Keeps an AA tree from names to positions; each node and its copied name share one piece of
 * memory from AllocateValue, so during a parse they come from the document's arena. Insert
 * descends recursively, makes a node on reaching the sentinel, and rebalances each ancestor with
 * Skew then Split on the way back up. The one sentinel ends every path, so both rotations read
 * levels without null checks.
 */
#include "json/JsonBalTree.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "json/JsonArena.h"

namespace {
// Nodes go back through FreeValue with no destructor call, so Node must stay trivially
// destructible.
static_assert(std::is_trivially_destructible_v<TJsonBalTree::Node>);
}  // namespace

TJsonBalTree::TJsonBalTree() : sentinel_{&sentinel_, &sentinel_, 0, -1, {}}, root_(&sentinel_) {}

TJsonBalTree::~TJsonBalTree() { RemoveAll(); }

bool TJsonBalTree::InsertName(std::u16string_view name, int32_t position) {
  bool added = false;
  root_ = Insert(root_, name, position, added);
  return added;
}

TJsonBalTree::Node* TJsonBalTree::Insert(Node* node, std::u16string_view name, int32_t position,
                                         bool& added) {
  if (node == &sentinel_) {
    added = true;
    return NewNode(name, position);
  }
  const int order = name.compare(node->Name);
  if (order < 0)
    node->Left = Insert(node->Left, name, position, added);
  else if (order > 0)
    node->Right = Insert(node->Right, name, position, added);
  else
    return node;
  // A duplicate name returned above with the tree unchanged; only a real insertion rebalances its
  // path.
  return Split(Skew(node));
}

TJsonBalTree::Node* TJsonBalTree::Skew(Node* node) {
  // A left child on the same level is a forbidden horizontal link; rotating right turns it into a
  // right link.
  if (node->Left->Level != node->Level) return node;
  Node* left = node->Left;
  node->Left = left->Right;
  left->Right = node;
  return left;
}

TJsonBalTree::Node* TJsonBalTree::Split(Node* node) {
  // Two right links on one level: rotate left and lift the middle node. For a level-1 leaf,
  // Right->Right is the sentinel at level 0, so nothing happens.
  if (node->Right->Right->Level != node->Level) return node;
  Node* right = node->Right;
  node->Right = right->Left;
  right->Left = node;
  ++right->Level;
  return right;
}

// A node and a copy of its name in one piece of memory (from the document's
// blocks while parsing).
TJsonBalTree::Node* TJsonBalTree::NewNode(std::u16string_view name, int32_t position) {
  // sizeof(Node) is a multiple of its 8-byte alignment, so the name units placed right after it
  // are aligned.
  void* memory = json_detail::JsonArena::AllocateValue(sizeof(Node) + name.size() * sizeof(char16_t));
  auto* text = reinterpret_cast<char16_t*>(static_cast<char*>(memory) + sizeof(Node));
  if (!name.empty()) std::memcpy(text, name.data(), name.size() * sizeof(char16_t));
  return new (memory) Node{&sentinel_, &sentinel_, 1, position, std::u16string_view(text, name.size())};
}

int32_t TJsonBalTree::SearchName(std::u16string_view name) const {
  const Node* node = root_;
  while (node != &sentinel_) {
    const int order = name.compare(node->Name);
    if (order == 0) return node->Position;
    node = order < 0 ? node->Left : node->Right;
  }
  return -1;
}

void TJsonBalTree::RemoveAll() {
  FreeSubtree(root_);
  // Pointing back at the sentinel lets the tree be reused and keeps the destructor from freeing
  // nodes twice.
  root_ = &sentinel_;
}

void TJsonBalTree::FreeSubtree(Node* node) {
  if (node == &sentinel_) return;
  FreeSubtree(node->Left);
  FreeSubtree(node->Right);
  json_detail::JsonArena::FreeValue(node);
}
