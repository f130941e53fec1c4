#pragma once
// The name index of a JSON object: an AA tree (a balanced search tree) from
// field name to the field's position. Names compare as unsigned UTF-16 code
// units, case-sensitive, a proper prefix sorting first.
#include <cstdint>
#include <string_view>

class TJsonBalTree {
 public:
  struct Node {
    Node* Left;
    Node* Right;
    uint8_t Level;
    int32_t Position;
    std::u16string_view Name;  // a copy of the name, held by the tree
  };

  TJsonBalTree();
  ~TJsonBalTree();
  TJsonBalTree(const TJsonBalTree&) = delete;
  TJsonBalTree& operator=(const TJsonBalTree&) = delete;

  // Adds name -> position. True when added; false when the name is already
  // there (the earlier position stays). Raises std::bad_alloc.
  bool InsertName(std::u16string_view name, int32_t position);
  // The position stored for the name, or -1.
  int32_t SearchName(std::u16string_view name) const;
  // Frees every node but the sentinel; the tree is empty afterwards.
  void RemoveAll();

  // For inspection: the root (the sentinel when empty) and the sentinel.
  const Node* Root() const { return root_; }
  const Node* Sentinel() const { return &sentinel_; }

 private:
  Node* Insert(Node* node, std::u16string_view name, int32_t position, bool& added);
  Node* NewNode(std::u16string_view name, int32_t position);
  Node* Skew(Node* node);
  Node* Split(Node* node);
  void FreeSubtree(Node* node);

  // An empty subtree links to the sentinel: level 0, both children itself.
  Node sentinel_;
  Node* root_;
};
