/*
 * Tests TJsonBalTree, which maps UTF-16 names to int32 positions in an AA-tree whose links all end
 * at one shared sentinel. CheckAa walks a subtree recursively, checking the level rules at every
 * node, collecting names in order and returning the height. The tests use it to confirm balance
 * after 2000 inserts in shuffled order, and sorting by unsigned code unit. Further tests cover
 * what SearchName gives for a missing name, how InsertName treats a repeated one, and whether
 * RemoveAll leaves a tree that can be used again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "json/JsonBalTree.h"

namespace {

using Node = TJsonBalTree::Node;

// Checks the AA-tree rules below node; returns the subtree's height.
int CheckAa(const TJsonBalTree& tree, const Node* node, std::vector<std::u16string>& inOrder) {
  // The sentinel has level 0 and links to itself, as the checks at the end of the first test show.
  // That makes node->Right->Right safe to read even at a leaf.
  const Node* nil = tree.Sentinel();
  if (node == nil) return 0;
  // A left child sits strictly lower, a right child at most level, and a right grandchild strictly
  // lower, so no two right links run flat in a row.
  EXPECT_LT(node->Left->Level, node->Level);
  EXPECT_LE(node->Right->Level, node->Level);
  EXPECT_LT(node->Right->Right->Level, node->Level);
  if (node->Left == nil && node->Right == nil) {
    EXPECT_EQ(node->Level, 1);
  }
  const int left = CheckAa(tree, node->Left, inOrder);
  inOrder.emplace_back(node->Name);
  const int right = CheckAa(tree, node->Right, inOrder);
  return 1 + std::max(left, right);
}

TEST(JsonBalTree, StaysBalancedAndSorted) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 2000; ++i) {
    std::u16string name = u"n";
    // Each name is "n" followed by i's base-7 digits as the letters a to g, least significant
    // digit first. So 0 gives "n" and 10 gives "ndb". Every name is distinct, so every insert
    // succeeds.
    for (int v = i; v; v /= 7) name += static_cast<char16_t>(u'a' + v % 7);
    names.push_back(name);
  }
  // A fixed seed keeps the insert order the same on every run.
  std::shuffle(names.begin(), names.end(), std::mt19937(42));

  TJsonBalTree tree;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(tree.InsertName(names[i], static_cast<int32_t>(i)));
  std::vector<std::u16string> inOrder;
  const int height = CheckAa(tree, tree.Root(), inOrder);
  // 2000 is below 2^11 = 2048, so the bound is 23.
  EXPECT_LE(height, 2 * 11 + 1);  // at most about 2 log2(n)
  EXPECT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end()));
  EXPECT_EQ(inOrder.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tree.SearchName(names[i]), static_cast<int32_t>(i));
  EXPECT_EQ(tree.Sentinel()->Level, 0);
  EXPECT_EQ(tree.Sentinel()->Left, tree.Sentinel());
  EXPECT_EQ(tree.Sentinel()->Right, tree.Sentinel());
}

TEST(JsonBalTree, NamesCompareAsUnsignedCodeUnits) {
  TJsonBalTree tree;
  const std::u16string names[] = {u"ab", u"a", u"", u"B", u"b", std::u16string(1, u'\xFFFF'), u"\u00e9"};
  for (size_t i = 0; i < std::size(names); ++i) tree.InsertName(names[i], static_cast<int32_t>(i));
  std::vector<std::u16string> inOrder;
  CheckAa(tree, tree.Root(), inOrder);
  // "" comes first, as a shorter prefix sorts before longer names, then "B" (0x42) before "a"
  // (0x61). After "ab" and "b" come é (0xE9) and 0xFFFF. A search is case-sensitive, so "A" gives
  // -1.
  const std::vector<std::u16string> expected = {
      u"", u"B", u"a", u"ab", u"b", u"\u00e9", std::u16string(1, u'\xFFFF')};
  EXPECT_EQ(inOrder, expected);
  EXPECT_EQ(tree.SearchName(u"A"), -1);
  EXPECT_EQ(tree.SearchName(u"a"), 1);
}

TEST(JsonBalTree, RepeatedNameKeepsTheEarlierPosition) {
  TJsonBalTree tree;
  EXPECT_TRUE(tree.InsertName(u"x", 0));
  EXPECT_FALSE(tree.InsertName(u"x", 5));
  EXPECT_EQ(tree.SearchName(u"x"), 0);
}

TEST(JsonBalTree, RemoveAllEmptiesTheTree) {
  TJsonBalTree tree;
  // The names are "k" repeated 1 to 50 times.
  for (int i = 0; i < 50; ++i) tree.InsertName(std::u16string(static_cast<size_t>(i + 1), u'k'), i);
  tree.RemoveAll();
  EXPECT_EQ(tree.Root(), tree.Sentinel());
  EXPECT_EQ(tree.SearchName(u"k"), -1);
  EXPECT_TRUE(tree.InsertName(u"k", 9));
  EXPECT_EQ(tree.SearchName(u"k"), 9);
}

}  // namespace
