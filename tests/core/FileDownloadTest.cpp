// Downloads into a temporary file beside the target, renamed over it only
// when the transfer ended normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileDownload.h"
#include "platform/Files.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"

using namespace testsupport;

namespace {

class FileDownload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform::CreateDir("dl")); }
  // The names in dl, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("dl")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  TempFolder dir;
  ScriptedServer server;
};

TEST_F(FileDownload, TemporaryFilesLeftByAKilledRunAreRemoved) {
  for (const char* name : {"tool.zip.part1", "tool.zip.part42", "tool.zip.part", "tool.zip.partial",
                           "other.zip.part1", "tool.zip.part7"})
    platform::WriteWholeFile(std::string("dl\\") + name, "left");
  // One that a running transfer still holds stays.
  platform::FileClaim running;
  ASSERT_TRUE(running.CreateNew("dl\\tool.zip.part9"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("fresh")), step::Close()});

  DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);

  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "fresh");
  EXPECT_EQ(Files(), (std::vector<std::string>{"other.zip.part1", "tool.zip", "tool.zip.part",
                                               "tool.zip.part9", "tool.zip.partial"}));
}

TEST_F(FileDownload, ANestedDownloadOfTheSameTargetSparesTheRunningOne) {
  // The outer body comes in two parts; the inner download runs in between,
  // as one started from the outer one's message pumping would.
  ScriptedServer inner;
  inner.SetScript({step::ReadRequest(), step::Send(HttpResponse("inner")), step::Close()});
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nouter"),
                    step::Pause(50), step::Send("-body"), step::Close()});
  bool nested = false;
  DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr,
                 [&](TBlkComponent*, TBlkWorkMode, int64_t) {
                   if (nested) return;
                   nested = true;
                   DownloadToFile(inner.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);
                 });
  ASSERT_TRUE(nested);
  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "outer-body");
  EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
}

TEST_F(FileDownload, FailingWritesLeaveNoPartAndKeepTheOlderArchive) {
  // Writes stop at 64 KiB, as on a full disk, whatever way the body comes.
  const std::string body(256 * 1024, 'z');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size(); at += 16384) chunked += "4000\r\n" + body.substr(at, 16384) + "\r\n";
  chunked += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"announced length", HttpResponse(body)},
      {"chunked", chunked},
      {"until the close", "HTTP/1.1 200 OK\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    platform::WriteWholeFile("dl\\tool.zip", "older archive");
    server.SetScript({step::ReadRequest(), step::Send(c.reply), step::Close()});
    const std::string result = RunWithFileSizeLimit(64 * 1024, [&] {
      try {
        DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);
      } catch (const EFileError&) {
        return std::string("failed");
      }
      return std::string("succeeded");
    });
    EXPECT_EQ(result, "failed") << c.name;
    EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "older archive") << c.name;
    EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"}) << c.name;
  }
}

}  // namespace
