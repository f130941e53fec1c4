// Folders filled on the side and moved over another one by renames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/StagingFolder.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Every file, folder and link below folder with its content.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(folder).string();
    if (it->is_symlink())
      tree[relative] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[relative] = "folder";
    else
      tree[relative] = platform::ReadWholeFile(it->path().string());
  }
  return tree;
}

void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  platform::WriteWholeFile(path, content);
}

// The installed tool and its next version, with every kind of meeting: a
// file replaced, a file kept, folders merged, a new folder, a link in the
// way of a folder, a file where a folder comes and the other way round.
class MoveOver : public ::testing::Test {
 protected:
  void SetUp() override {
    Write(target + "/tool.exe", "old program");
    Write(target + "/settings.ini", "the tool's own");
    Write(target + "/data/a.txt", "old a");
    Write(target + "/data/own.txt", "kept");
    Write(target + "/was-file", "a file");
    Write(target + "/was-folder/inside.txt", "in the old folder");
    Write(dir.File("elsewhere/x.txt"), "outside");
    fs::create_directory_symlink(dir.File("elsewhere"), target + "/linked");

    Write(source + "/tool.exe", "new program");
    Write(source + "/data/a.txt", "new a");
    Write(source + "/data/b.txt", "new b");
    Write(source + "/fresh/c.txt", "new c");
    Write(source + "/was-file/now.txt", "a folder now");
    Write(source + "/was-folder", "a file now");
    Write(source + "/linked/y.txt", "through no link");
  }
  testsupport::TempFolder dir;
  const std::string target = dir.File("tool");
  const std::string source = dir.File(".tool.staging-1");
};

TEST_F(MoveOver, TheNewEntriesReplaceTheOldAndTheRestStays) {
  const auto elsewhere = Tree(dir.File("elsewhere"));
  platform::MoveFolderOver(source, target);
  const std::map<std::string, std::string> moved = {
      {"data", "folder"},
      {"data/a.txt", "new a"},
      {"data/b.txt", "new b"},
      {"data/own.txt", "kept"},
      {"fresh", "folder"},
      {"fresh/c.txt", "new c"},
      {"linked", "folder"},
      {"linked/y.txt", "through no link"},
      {"settings.ini", "the tool's own"},
      {"tool.exe", "new program"},
      {"was-file", "folder"},
      {"was-file/now.txt", "a folder now"},
      {"was-folder", "a file now"},
  };
  EXPECT_EQ(Tree(target), moved);
  EXPECT_EQ(Tree(dir.File("elsewhere")), elsewhere);  // the link was replaced, not followed
  // What was replaced is left in the source for the caller to remove.
  const std::map<std::string, std::string> replaced = {
      {"data", "folder"},
      {"data/a.txt", "old a"},
      {"linked", "link " + dir.File("elsewhere")},
      {"tool.exe", "old program"},
      {"was-file", "a file"},
      {"was-folder", "folder"},
      {"was-folder/inside.txt", "in the old folder"},
  };
  EXPECT_EQ(Tree(source), replaced);
}

TEST_F(MoveOver, AFailureAtAnyEntryPutsEverythingBack) {
  const auto before = Tree(target), staged = Tree(source);
  for (int failAt = 1;; ++failAt) {
    int entries = 0;
    try {
      platform::MoveFolderOver(source, target, [&] {
        if (++entries == failAt) throw EFileError("stopped at entry " + std::to_string(failAt));
      });
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Message(), "stopped at entry " + std::to_string(failAt));
      EXPECT_EQ(Tree(target), before) << failAt;
      EXPECT_EQ(Tree(source), staged) << failAt;
      continue;
    }
    EXPECT_GT(failAt, 8);  // every entry of the source was a place to fail
    break;
  }
}

TEST_F(MoveOver, AMissingTargetIsTheSourceRenamed) {
  fs::remove_all(target);
  const auto staged = Tree(source);
  platform::MoveFolderOver(source, target);
  EXPECT_EQ(Tree(target), staged);
  EXPECT_FALSE(fs::exists(source));

  Write(dir.File("file-target"), "not a folder");
  EXPECT_THROW(platform::MoveFolderOver(target, dir.File("file-target")), EFileError);
  EXPECT_EQ(Tree(target), staged);
}

TEST(StagingFolder, ClaimedFoldersStayAndLeftOnesGo) {
  testsupport::TempFolder dir;
  const std::string base = dir.File(".tool");
  platform::FolderClaim running;
  ASSERT_TRUE(running.CreateNew(base + ".staging-2"));
  EXPECT_FALSE(running.CreateNew(base + ".staging-2"));  // exists already
  ASSERT_TRUE(running.CreateNew(base + ".staging-3"));
  Write(base + ".staging-3/tool.exe", "half");
  Write(base + ".staging-17/deep/tool.exe", "left by a killed run");
  Write(base + ".staging-4", "a file");
  fs::create_directory(base + ".staging-");
  fs::create_directory(base + ".staging-5a");
  fs::create_directory_symlink(dir.File("elsewhere"), base + ".staging-6");

  std::vector<std::string> found;
  for (const AnsiString& path : platform::NumberedFoldersBeside(base, ".staging-")) found.push_back(path);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found,
            (std::vector<std::string>{base + ".staging-17", base + ".staging-2", base + ".staging-3"}));

  EXPECT_TRUE(platform::DeleteUnclaimedFolder(base + ".staging-17"));
  EXPECT_FALSE(fs::exists(base + ".staging-17"));
  EXPECT_FALSE(platform::DeleteUnclaimedFolder(base + ".staging-3"));  // the claim holds it
  EXPECT_EQ(platform::ReadWholeFile(base + ".staging-3/tool.exe"), "half");
  EXPECT_TRUE(platform::DeleteUnclaimedFolder(base + ".staging-2"));   // its claim has moved on
  EXPECT_FALSE(platform::DeleteUnclaimedFolder(base + ".staging-6"));  // a link is never followed
}

}  // namespace
