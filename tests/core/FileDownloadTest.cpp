// Downloads into a temporary file beside the target, renamed over it only
// when the transfer ended normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileDownload.h"
#include "net/blocking/BlkAntiFreeze.h"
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

TEST_F(FileDownload, WorkEventsFollowTheBlocksWhetherDataWaitsOrFlows) {
  // Pumping as on the windows, so the receive and pump paths are the program's.
  TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
  // "begin N", then the running count after the bytes that came with the
  // headers and after each further block of 32768, then "end".
  auto known = [](int64_t length, int64_t buffered) {
    std::vector<std::string> events{"begin " + std::to_string(length), "work " + std::to_string(buffered)};
    for (int64_t count = buffered; count < length;)
      events.push_back("work " + std::to_string(count = std::min(count + 32768, length)));
    events.push_back("end");
    return events;
  };
  const std::string big(4 << 20, 'b');
  std::string chunkedHead =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n11170\r\n";
  struct Case {
    const char* name;
    std::vector<ServerStep> script;
    std::string body;
    std::vector<std::string> events;
  } cases[] = {
      {"known length, a pause after 1000 bytes",
       {step::ReadRequest(),
        step::Send("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + big.substr(0, 1000)),
        step::Pause(50), step::Send(big.substr(1000, 199000)), step::Hang()},
       big.substr(0, 200000),
       known(200000, 1000)},
      {"known length, 4 MiB flowing after the first 1000 bytes",
       {step::ReadRequest(),
        step::Send("HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n" + big.substr(0, 1000)),
        step::Pause(50), step::Send(big.substr(1000)), step::Hang()},
       big,
       known(4 << 20, 1000)},
      {"until the close: no report for the last partial block",
       {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\n\r\n" + big.substr(0, 1000)), step::Pause(50),
        step::Send(big.substr(1000, 99000)), step::Close()},
       big.substr(0, 100000),
       {"begin 0", "work 1000", "work 33768", "work 66536", "work 99304", "end"}},
      {"chunked: one work per chunk",
       {step::ReadRequest(), step::Send(chunkedHead), step::Pause(50),
        step::Send(big.substr(0, 70000) + "\r\n0\r\n\r\n"), step::Hang()},
       "0123456789" + big.substr(0, 70000),
       {"begin 10", "work 10", "end", "begin 70000", "work 32768", "work 65536", "work 70000", "end"}},
  };
  for (Case& c : cases) {
    server.SetScript(c.script);
    std::vector<std::string> events;
    DownloadToFile(
        server.Url("/tool.zip"), "dl\\tool.zip",
        [&](TBlkComponent* sender, TBlkWorkMode mode, int64_t total) {
          if (mode != TBlkWorkMode::wmRead) return;
          events.push_back("begin " + std::to_string(total));
          sender->OnWorkEnd = [&](TBlkComponent*, TBlkWorkMode endMode) {
            if (endMode == TBlkWorkMode::wmRead) events.push_back("end");
          };
        },
        [&](TBlkComponent*, TBlkWorkMode mode, int64_t count) {
          if (mode == TBlkWorkMode::wmRead) events.push_back("work " + std::to_string(count));
        });
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == c.body) << c.name;
  }
}

}  // namespace
