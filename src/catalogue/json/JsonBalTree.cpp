/*
 * Maps member names to positions with an AA tree. Insert descends by name order and rebalances
 * each node on the way back with Skew, then Split. SearchName follows the same order. One sentinel
 * of level 0 whose links point to itself stands for every empty child.
 */
#include "catalogue/json/JsonBalTree.h"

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
    // New nodes start at level 1, one above the sentinel.
    return new Node{&sentinel_, &sentinel_, 1, position, std::u16string(name)};
  }
  const int order = name.compare(node->Name);
  if (order < 0)
    node->Left = Insert(node->Left, name, position, added);
  else if (order > 0)
    node->Right = Insert(node->Right, name, position, added);
  else
    return node;
  return Split(Skew(node));
}

TJsonBalTree::Node* TJsonBalTree::Skew(Node* node) {
  if (node->Left->Level != node->Level) return node;
  Node* left = node->Left;
  node->Left = left->Right;
  left->Right = node;
  return left;
}

TJsonBalTree::Node* TJsonBalTree::Split(Node* node) {
  // The sentinel's self-links make Right->Right readable at any leaf. Inserting a, b, c in order
  // puts a and c on level 1, so b rises to level 2 and becomes the root.
  if (node->Right->Right->Level != node->Level) return node;
  Node* right = node->Right;
  node->Right = right->Left;
  right->Left = node;
  ++right->Level;
  return right;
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
  root_ = &sentinel_;
}

void TJsonBalTree::FreeSubtree(Node* node) {
  if (node == &sentinel_) return;
  FreeSubtree(node->Left);
  FreeSubtree(node->Right);
  delete node;
}
