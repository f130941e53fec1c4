// Downloads into a temporary file beside the target, renamed over it only
// when the whole body arrived; replies of every kind, through the function
// and through fenwix-get; resuming an attempt with a byte range, also from
// nginx.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/AntiFreeze.h"
#include "core/FileDownload.h"
#include "net/blocking/BlkAntiFreeze.h"
#include "net/blocking/BlkExceptions.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Timer.h"
#include "support/CuttingProxy.h"
#include "support/FileSizeLimit.h"
#include "support/NginxServer.h"
#include "support/ProgramTest.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedServer.h"
#include "support/TempFolder.h"
#include "support/TinyProxy.h"

using namespace testsupport;

namespace {

// Builds count bytes of the test pattern starting at position from, so a slice of a longer pattern
// can be rebuilt alone: Pattern(20000, 65536) equals bytes 65536 to 85535 of Pattern(100000).
std::string Pattern(size_t count, uint64_t from = 0) {
  std::string bytes(count, 0);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(PatternByte(from + i));
  return bytes;
}

// "ClassName: message" of what run raised; "" when it returned.
std::string Failure(const std::function<void()>& run) {
  // Only Exception and its subclasses become text; anything else propagates out of the test.
  try {
    run();
  } catch (const Exception& e) {
    // Cases compare a prefix of this text, so the class name must come first.
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return "";
}

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

ToolRun RunFenwixGet(const std::string& arguments) {
  ToolRun run;
  // Runs fenwix-get through the shell with stderr merged into the pipe, so one string holds all
  // its output.
  FILE* pipe = ::popen((std::string(FENWIX_GET_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  // Reads until end of file, which comes once the program has closed its output.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A failed popen or a run that did not exit normally leaves the status at -1, which no case
  // expects.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class FileDownloadTest : public ProgramTest {
 protected:
  // Every download goes into dl, so its listing shows exactly what a transfer left behind.
  void SetUp() override { ASSERT_TRUE(platform::CreateDir("dl")); }
  // The names in dl, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Names with ".part" in this listing are temporary files a transfer left.
    for (const auto& entry : std::filesystem::directory_iterator(dir.File("dl")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  ScriptedServer server;
};

TEST_F(FileDownloadTest, RepliesOfEveryKindGiveTheRightBytesOrAFailureWithNothingSaved) {
  // 3 MiB of pattern, sent as chunks of 7777 bytes, each with an extension carrying its offset.
  const std::string big = Pattern(3 << 20);
  std::string chunkedBig = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < big.size(); at += 7777) {
    const std::string piece = big.substr(at, 7777);
    char size[32];
    // The chunk size in hex, followed by the extension the reader must skip.
    std::snprintf(size, sizeof size, "%zX;n=%zu", piece.size(), at);
    chunkedBig += size + std::string("\r\n") + piece + "\r\n";
  }
  // The last chunk is followed by two trailer lines before the final blank line.
  chunkedBig += "0\r\nX-Checksum: none\r\nX-More: trailer\r\n\r\n";
  std::string endlessHeader = "HTTP/1.1 200 OK\r\n";
  while (endlessHeader.size() < (2u << 20)) endlessHeader += "X-Filler: " + std::string(100, 'f') + "\r\n";
  // Each case's reply follows the reading of the request; the body is compared only when error is
  // empty. 10000000000000005 has 17 hex digits, more than 64 bits hold, and the 404 case hangs, so
  // its error must come from the status alone without waiting for the body.
  struct Case {
    const char* name;
    std::vector<ServerStep> reply;  // after the request is read
    std::string body;               // the saved bytes when error is empty
    std::string error;              // the start of "ClassName: message"
  } cases[] = {
      {"chunk extension",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\n\r\n")},
       "hello",
       ""},
      {"Chunked in capitals, upper-case hex, leading zeros",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\n\r\n000A\r\n0123456789\r\n0\r\n\r\n")},
       "0123456789",
       ""},
      {"chunked wins over Content-Length",
       {step::Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: "
                   "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
       "hello",
       ""},
      {"a large chunked body with extensions and trailers", {step::Send(chunkedBig)}, big, ""},
      {"interim replies",
       {step::Send("HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n"
                   "HTTP/1.1 100 Continue\r\n\r\n" +
                   HttpResponse("hello"))},
       "hello",
       ""},
      {"no reason phrase", {step::Send("HTTP/1.1 200\r\nContent-Length: 5\r\n\r\nhello")}, "hello", ""},
      {"lines ended by LF alone",
       {step::Send("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5\nhello\n0\n\n")},
       "hello",
       ""},
      {"blanks around values and list elements",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding:   identity ,  chunked  \r\n"
                   "Content-Type :text/plain\r\n\r\n5 \r\nhello\r\n0\r\n\r\n")},
       "hello",
       ""},
      {"the same Content-Length twice",
       {step::Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length:5, 5\r\n\r\nhello")},
       "hello",
       ""},
      {"a chunk size that is not hex",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n")},
       "",
       "EBlkMalformedReply: Invalid chunk size \"zz\""},
      {"a chunk size past 64 bits",
       {step::Send(
           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000005\r\nhello\r\n0\r\n\r\n")},
       "",
       "EBlkMalformedReply: Invalid chunk size \"10000000000000005\""},
      {"chunk data longer than its size",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n")},
       "",
       "EBlkMalformedReply: Chunk data longer than its size"},
      {"a coding we cannot decode",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
       "",
       "EBlkMalformedReply: Unsupported Transfer-Encoding \"gzip, chunked\""},
      {"two different lengths",
       {step::Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!")},
       "",
       "EBlkMalformedReply: Conflicting Content-Length values"},
      {"a header that never ends",
       {step::Send(endlessHeader), step::Hang()},
       "",
       "EBlkMalformedReply: HTTP header too large"},
      {"a header line past 64 KiB",
       {step::Send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(64 * 1024, 'l') + "\r\n\r\n")},
       "",
       "EBlkReadLnMaxLineLengthExceeded: Max line length exceeded."},
      {"404 without a length on a connection kept open",
       {step::Send("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>gone"), step::Hang()},
       "",
       "EBlkHTTPProtocolException: HTTP/1.1 404 Not Found"},
      {"301 without a length",
       {step::Send("HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere\r\n\r\n<html>moved")},
       "",
       "EBlkHTTPProtocolException: HTTP/1.1 301 Moved Permanently"},
      {"a body cut short",
       {step::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"), step::Pause(50),
        step::Send(Pattern(65536)), step::Pause(50)},
       "",
       "EBlkBodyCutShort: Connection closed after 65536 of 100000 bytes"},
      {"a chunked body without its last chunk",
       {step::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n")},
       "",
       "EBlkConnClosedGracefully: Connection Closed Gracefully."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case; DownloadToFile and fenwix-get each connect to it, relying on the
    // script serving each connection.
    ScriptedServer replies;
    std::vector<ServerStep> script{step::ReadRequest()};
    script.insert(script.end(), c.reply.begin(), c.reply.end());
    script.push_back(step::Close());
    replies.SetScript(script);
    // On success only the target exists, with the expected bytes; on failure dl is empty, with no
    // temporary part left. The target is deleted after, so the next run starts from an empty
    // folder.
    auto check = [&](const std::string& how) {
      if (c.error.empty()) {
        EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"}) << how;
        EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == c.body) << how;
      } else {
        EXPECT_EQ(Files(), std::vector<std::string>{}) << how;
      }
      platform::DeleteFile("dl\\tool.zip");
    };
    // Only the start of the failure text is compared, so messages may carry more detail.
    EXPECT_EQ(Failure([&] {
                DownloadToFile(replies.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);
              }).substr(0, c.error.size()),
              c.error);
    check("DownloadToFile");
    const ToolRun tool =
        RunFenwixGet("--retries 0 " + replies.Url("/tool.zip") + " " + dir.File("dl/tool.zip"));
    // The tool exits 0 on success and 1 on failure, printing the same error text.
    EXPECT_EQ(tool.status, c.error.empty() ? 0 : 1);
    if (!c.error.empty()) {
      EXPECT_NE(tool.output.find(c.error), std::string::npos) << tool.output;
    }
    check("fenwix-get");
  }
}

// A first attempt that announces 100000 bytes and is cut after 65536 (two
// whole blocks, after a pause behind the headers), with the given headers.
std::vector<ServerStep> CutAfterTwoBlocks(const std::string& headers) {
  // The first pause separates headers from body and the second the body from the close, so the cut
  // comes after two whole blocks of 32768.
  return {step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n" + headers + "\r\n"),
          step::Pause(50),     step::Send(Pattern(65536)),
          step::Pause(50),     step::Close()};
}

// The exact request of each attempt, HTTP/1.1 with these headers in this order; a resumed
// attempt's range lines go right before the blank line.
std::string ExpectedRequest(const ScriptedServer& server, const std::string& rangeLines) {
  return "GET /tool.zip HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + server.HostPort() +
         "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Blk Library)\r\n" + rangeLines +
         "\r\n";
}

TEST_F(FileDownloadTest, AnAttemptCutShortIsResumedWithARangeAndCountsTheWholeFile) {
  const std::string body = Pattern(100000);
  // The first connection offers byte ranges and a strong ETag, so the cut attempt can be resumed.
  server.AddConnection(CutAfterTwoBlocks("Accept-Ranges: bytes\r\nETag: \"v1\"\r\n"));
  server.AddConnection(
      {step::ReadRequest(),
       step::Send(HttpResponse(body.substr(65536), "206 Partial Content",
                               "Content-Range: bytes 65536-99999/100000\r\nETag: \"v1\"\r\n")),
       step::Close()});
  DownloadResume resume;
  std::vector<std::string> events;
  auto begin = [&](TBlkComponent*, TBlkWorkMode, int64_t total) {
    events.push_back("begin " + std::to_string(total));
  };
  auto work = [&](TBlkComponent*, TBlkWorkMode, int64_t count) {
    events.push_back("work " + std::to_string(count));
  };

  EXPECT_EQ(Failure([&] { DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", begin, work, &resume); }),
            "EBlkBodyCutShort: Connection closed after 65536 of 100000 bytes");
  // The cut attempt fails, but the resume object keeps the count of bytes received.
  EXPECT_EQ(resume.Offset(), 65536);
  ASSERT_EQ(Files().size(), 1u);
  // The kept bytes stay in a temporary file named after the target with ".part" and a suffix.
  EXPECT_EQ(Files()[0].rfind("tool.zip.part", 0), 0u) << "the partial file stays for the next attempt";
  events.clear();

  // The second attempt asks for the rest from byte 65536, with If-Range so that a changed file
  // would be sent whole.
  DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", begin, work, &resume);

  EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == body);
  EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
  // After success there is nothing left to resume.
  EXPECT_EQ(resume.Offset(), 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[0], ExpectedRequest(server, ""));
  EXPECT_EQ(server.Requests()[1], ExpectedRequest(server, "Range: bytes=65536-\r\nIf-Range: \"v1\"\r\n"));
  // The counts go on from the kept bytes, told at once, to the whole size.
  ASSERT_GE(events.size(), 3u);
  // begin reports the whole file size, not the 34464 bytes still missing, and the first work
  // report gives the kept count at once.
  EXPECT_EQ(events[0], "begin 100000");
  EXPECT_EQ(events[1], "work 65536");
  EXPECT_EQ(events.back(), "work 100000");
  // Every later count lies past the kept bytes.
  for (size_t i = 2; i < events.size(); ++i) EXPECT_GT(std::stoll(events[i].substr(5)), 65536) << events[i];
}

TEST_F(FileDownloadTest, ResumesOnlyWhenTheHostOffersRangesAndAStrongValidator) {
  struct Case {
    const char* name;
    std::string headers;
    std::string rangeLines;         // of the next attempt's request
    bool partCutMeanwhile = false;  // someone else shortens the kept file
  } cases[] = {
      {"ETag", "Accept-Ranges: bytes\r\nETag: \"v1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
       "Range: bytes=65536-\r\nIf-Range: \"v1\"\r\n"},
      {"a weak ETag gives way to Last-Modified",
       "Accept-Ranges: bytes\r\nETag: W/\"v1\"\r\nLast-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
       "Range: bytes=65536-\r\nIf-Range: Tue, 01 Dec 2026 10:00:00 GMT\r\n"},
      {"no Accept-Ranges", "ETag: \"v1\"\r\n", ""},
      {"ranges of another unit", "Accept-Ranges: none\r\nETag: \"v1\"\r\n", ""},
      {"no validator", "Accept-Ranges: bytes\r\n", ""},
      {"a kept part that lost bytes since", "Accept-Ranges: bytes\r\nETag: \"v1\"\r\n", "", true},
  };
  // Each host's second connection sends the whole file with 200, so the second attempt succeeds
  // whether or not it asked for a range.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer host;
    host.AddConnection(CutAfterTwoBlocks(c.headers));
    host.AddConnection({step::ReadRequest(), step::Send(HttpResponse(Pattern(100000))), step::Close()});
    DownloadResume resume;
    EXPECT_NE(
        Failure([&] { DownloadToFile(host.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr, &resume); }),
        "");
    // The part stays only where a range can be asked for, and in the shortened case; otherwise the
    // failure deletes it.
    EXPECT_EQ(Files().size(), c.rangeLines.empty() && !c.partCutMeanwhile ? 0u : 1u);
    // Shortened to 1000 bytes, the part no longer matches the kept count, so the next attempt asks
    // for the whole file.
    if (c.partCutMeanwhile) std::filesystem::resize_file(dir.File("dl/" + Files()[0]), 1000);
    DownloadToFile(host.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr, &resume);
    EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == Pattern(100000));
    ASSERT_EQ(host.Requests().size(), 2u);
    // No range lines without bytes ranges, without a strong validator, or when the part changed; a
    // weak ETag makes If-Range carry Last-Modified.
    EXPECT_EQ(host.Requests()[1], ExpectedRequest(host, c.rangeLines));
    platform::DeleteFile("dl\\tool.zip");
  }
}

TEST_F(FileDownloadTest, WhatFollowsARangeRequestDecidesTheFile) {
  // The body of every later full reply, unlike the pattern, so a restarted file can be told apart.
  const std::string fresh(100000, 'n');
  struct Case {
    const char* name;
    std::string reply;
    std::string error;       // of the second attempt, "" for success
    int64_t offsetAfter;     // what a third attempt would keep
    std::string rangeAfter;  // the third attempt's range lines
  } cases[] = {
      {"200: the file starts again",
       HttpResponse(fresh, "200 OK", "Accept-Ranges: bytes\r\nETag: \"v2\"\r\n"), "", 0, ""},
      {"206 from another byte",
       HttpResponse("x", "206 Partial Content", "Content-Range: bytes 0-0/100000\r\n"),
       "EBlkException: Range reply from byte 0 where byte 65536 was asked", 0, ""},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n",
       "EBlkException: Unexpected reply to a range request: HTTP/1.1 204 No Content", 0, ""},
      {"416: the range cannot be served", HttpResponse("", "416 Range Not Satisfiable"),
       "EBlkHTTPProtocolException: HTTP/1.1 416 Range Not Satisfiable", 0, ""},
      {"503: the kept bytes wait for the next attempt", HttpResponse("busy", "503 Service Unavailable"),
       "EBlkHTTPProtocolException: HTTP/1.1 503 Service Unavailable", 65536,
       "Range: bytes=65536-\r\nIf-Range: \"v1\"\r\n"},
      {"206 cut short again: more is kept",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 65536-99999/100000\r\nContent-Length: "
       "34464\r\n\r\n" +
           Pattern(20000, 65536),
       "EBlkBodyCutShort: Connection closed after 85536 of 100000 bytes", 85536,
       "Range: bytes=85536-\r\nIf-Range: \"v1\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer host;
    host.AddConnection(CutAfterTwoBlocks("Accept-Ranges: bytes\r\nETag: \"v1\"\r\n"));
    // The second connection answers the range request with the case's reply; the third, used only
    // after a failure, sends the fresh file whole.
    host.AddConnection({step::ReadRequest(), step::Send(c.reply), step::Close()});
    host.AddConnection({step::ReadRequest(), step::Send(HttpResponse(fresh)), step::Close()});
    DownloadResume resume;
    const std::string url = host.Url("/tool.zip");
    // The first attempt is always the cut one, keeping 65536 bytes.
    EXPECT_NE(Failure([&] { DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr, &resume); }), "");
    EXPECT_EQ(Failure([&] { DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr, &resume); }), c.error);
    if (!c.error.empty()) {
      // 503 keeps the 65536 bytes and the short 206 adds 20000 to reach 85536; every other failure
      // drops the part and starts from 0.
      EXPECT_EQ(resume.Offset(), c.offsetAfter);
      // The part file exists exactly when bytes are kept.
      EXPECT_EQ(Files().size(), c.offsetAfter > 0 ? 1u : 0u);
      EXPECT_EQ(Failure([&] { DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr, &resume); }), "");
      ASSERT_EQ(host.Requests().size(), 3u);
      // The third request carries a range only where bytes were kept; the fresh 200 reply then
      // replaces them.
      EXPECT_EQ(host.Requests()[2], ExpectedRequest(host, c.rangeAfter));
    }
    // Every case ends with the fresh body and no part left.
    EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == fresh);
    EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
    platform::DeleteFile("dl\\tool.zip");
  }
}

TEST_F(FileDownloadTest, AGiveUpDeletesTheKeptPartAndCountsPast4GiBStayWhole) {
  // The continuation of a 5 GiB file, cut 10 bytes in: the counts are of the
  // whole file (no need to move 5 GiB).
  const int64_t whole = 5LL << 30;
  server.AddConnection(CutAfterTwoBlocks("Accept-Ranges: bytes\r\nETag: \"v1\"\r\n"));
  // The continuation claims the rest of 5 GiB, 5368709120 bytes and more than 32 bits hold, but
  // sends ten bytes before closing.
  server.AddConnection(
      {step::ReadRequest(),
       step::Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 65536-" + std::to_string(whole - 1) +
                  "/" + std::to_string(whole) + "\r\nContent-Length: " + std::to_string(whole - 65536) +
                  "\r\n\r\n0123456789"),
       step::Pause(50), step::Close()});
  // A third cut connection, for the block that checks the destructor.
  server.AddConnection(CutAfterTwoBlocks("Accept-Ranges: bytes\r\nETag: \"v1\"\r\n"));
  std::vector<int64_t> begins, counts;
  {
    DownloadResume resume;
    const std::string url = server.Url("/tool.zip");
    EXPECT_NE(Failure([&] { DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr, &resume); }), "");
    EXPECT_EQ(Failure([&] {
                DownloadToFile(
                    url, "dl\\tool.zip",
                    [&](TBlkComponent*, TBlkWorkMode, int64_t n) { begins.push_back(n); },
                    [&](TBlkComponent*, TBlkWorkMode, int64_t n) { counts.push_back(n); }, &resume);
              }),
              "EBlkBodyCutShort: Connection closed after 65546 of " + std::to_string(whole) + " bytes");
    // The 65536 kept bytes plus the ten new ones.
    EXPECT_EQ(resume.Offset(), 65546);
    EXPECT_EQ(Files().size(), 1u);
    // Reset deletes the part and sets the offset back to zero.
    resume.Reset();
    EXPECT_EQ(Files(), std::vector<std::string>{});
    EXPECT_EQ(resume.Offset(), 0);
  }
  // begin reports the whole 5 GiB, and the counts give the kept bytes before the ten new ones.
  EXPECT_EQ(begins, std::vector<int64_t>{whole});
  EXPECT_EQ(counts, (std::vector<int64_t>{65536, 65546}));  // the kept bytes first
  // The destructor gives up as Reset does.
  {
    // Leaving this block destroys the resume object, which must remove its part as Reset does.
    DownloadResume resume;
    EXPECT_NE(
        Failure([&] { DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr, &resume); }),
        "");
    EXPECT_EQ(Files().size(), 1u);
  }
  EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(FileDownloadTest, TemporaryFilesLeftByAKilledRunAreRemoved) {
  // Names with ".part" and digits count as leftovers of an earlier run; the bare ".part",
  // ".partial" and another target's part do not.
  for (const char* name : {"tool.zip.part1", "tool.zip.part42", "tool.zip.part", "tool.zip.partial",
                           "other.zip.part1", "tool.zip.part7"})
    platform::WriteWholeFile(std::string("dl\\") + name, "left");
  // One that a running transfer still holds stays.
  platform::FileClaim running;
  // Created and held by the claim, this part counts as in use and must survive.
  ASSERT_TRUE(running.CreateNew("dl\\tool.zip.part9"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("fresh")), step::Close()});

  DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);

  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "fresh");
  // Only tool.zip.part1, part42 and part7 are removed.
  EXPECT_EQ(Files(), (std::vector<std::string>{"other.zip.part1", "tool.zip", "tool.zip.part",
                                               "tool.zip.part9", "tool.zip.partial"}));
}

TEST_F(FileDownloadTest, ANestedDownloadOfTheSameTargetSparesTheRunningOne) {
  // The outer body comes in two parts; the inner download runs in between,
  // as one started from the outer one's message pumping would.
  ScriptedServer inner;
  inner.SetScript({step::ReadRequest(), step::Send(HttpResponse("inner")), step::Close()});
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nouter"),
                    step::Pause(50), step::Send("-body"), step::Close()});
  // Only the first work event starts the inner download.
  bool nested = false;
  DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr,
                 [&](TBlkComponent*, TBlkWorkMode, int64_t) {
                   if (nested) return;
                   nested = true;
                   // The inner download of the same target runs and finishes while the outer one
                   // is still receiving.
                   DownloadToFile(inner.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);
                 });
  ASSERT_TRUE(nested);
  // The outer download finishes last and its bytes win; no temporary file of either is left.
  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "outer-body");
  EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
}

// A logout in the middle of a slow transfer: the transfer gives up at its
// next pump, leaves no temporary file and keeps the older archive.
TEST_F(FileDownloadTest, EndingTheProgramAbandonsARunningTransferAtOnce) {
  // Installs the application's anti-freeze, so the transfer pumps messages and the timer can fire
  // during it.
  UseApplicationAntiFreeze();
  platform::WriteWholeFile("dl\\tool.zip", "older");
  // The body comes slowly in small pieces, so the transfer is still running when the timer fires.
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"),
                    step::SendSlowly(std::string(100000, 'x'), 100, 50), step::Close()});
  DownloadResume resume;
  const auto started = std::chrono::steady_clock::now();
  platform::Timer logout;
  logout.SetInterval(300);
  // Called from the transfer's own message pumping; the download must raise EAbort at its next
  // pump.
  logout.OnTimer = [] { platform::EndNow(); };
  logout.SetEnabled(true);
  EXPECT_EQ(
      Failure([&] { DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr, &resume); }),
      "EAbort: The program is ending");
  // The abort comes well before the slow body could have finished.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // Reset removes any part the resume object still kept, before the folder is checked.
  resume.Reset();  // as the panel's state goes with the program
  EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
  // An unfinished transfer never replaces the older archive.
  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "older");
}

// An office network: the archive comes through the proxy http_proxy names,
// with the whole URL and the proxy's credentials; no_proxy goes direct; a
// proxy that refuses is a failure naming its status.
TEST_F(FileDownloadTest, ArchivesComeThroughTheProxyTheEnvironmentNames) {
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse("through")), step::Close()});
  TinyProxy proxy({{}, "fenwix", "s3cret"});
  environment.Set("http_proxy", "http://fenwix:s3cret@" + proxy.HostPort());
  const std::string url = server.Url("/soft/k/1.zip");
  DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr);
  EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "through");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  // Through a plain HTTP proxy the request line carries the whole URL.
  EXPECT_EQ(proxy.Requests()[0], "GET " + url + " HTTP/1.1");

  // A blank after the comma is accepted in no_proxy.
  environment.Set("no_proxy", "localhost, 127.0.0.1");
  DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr);
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(server.Requests().size(), 2u);

  // An empty no_proxy sends requests through the proxy again.
  environment.Set("no_proxy", "");
  environment.Set("http_proxy", "http://" + proxy.HostPort());  // no credentials
  EXPECT_EQ(Failure([&] {
              DownloadToFile(url, "dl\\other.zip", nullptr, nullptr);
            }).rfind("EBlkHTTPProtocolException: HTTP/1.0 407", 0),
            0u);
  // The proxy's 407 fails the download before any file is created.
  EXPECT_FALSE(platform::FileExists("dl\\other.zip"));
}

TEST_F(FileDownloadTest, FailingWritesLeaveNoPartAndKeepTheOlderArchive) {
  // Writes stop at 64 KiB, as on a full disk, whatever way the body comes.
  const std::string body(256 * 1024, 'z');
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Sixteen chunks of hex 4000, that is 16384 bytes each.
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
    // The file size is capped at 64 KiB while the call runs, so writing the 256 KiB body fails
    // part-way.
    const std::string result = RunWithFileSizeLimit(64 * 1024, [&] {
      try {
        DownloadToFile(server.Url("/tool.zip"), "dl\\tool.zip", nullptr, nullptr);
      } catch (const EFileError&) {
        return std::string("failed");
      }
      return std::string("succeeded");
    });
    EXPECT_EQ(result, "failed") << c.name;
    // The older archive is left as it was, and the partly written temporary file is deleted.
    EXPECT_EQ(platform::ReadWholeFile("dl\\tool.zip"), "older archive") << c.name;
    EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"}) << c.name;
  }
}

TEST_F(FileDownloadTest, WorkEventsFollowTheBlocksWhetherDataWaitsOrFlows) {
  // Pumping as on the windows, so the receive and pump paths are the program's.
  TBlkAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = false;
  // "begin N", then the running count after the bytes that came with the
  // headers and after each further block of 32768, then "end".
  auto known = [](int64_t length, int64_t buffered) {
    // known(200000, 1000) gives 1000, 33768, 66536, 99304, 132072, 164840, 197608 and, capped at
    // the length, 200000.
    std::vector<std::string> events{"begin " + std::to_string(length), "work " + std::to_string(buffered)};
    for (int64_t count = buffered; count < length;)
      events.push_back("work " + std::to_string(count = std::min(count + 32768, length)));
    events.push_back("end");
    return events;
  };
  const std::string big(4 << 20, 'b');
  // A 10-byte chunk, then the size line of the next one: 11170 is hex for 70000.
  std::string chunkedHead =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n11170\r\n";
  // Without a length begin reports 0, and the last partial block gets no work event, as after
  // 99304 a full block would pass the 100000 received. In the chunked case each chunk is its own
  // read phase, with counts starting again from zero.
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
          // Only read-mode events are recorded.
          if (mode != TBlkWorkMode::wmRead) return;
          events.push_back("begin " + std::to_string(total));
          // Installed at each begin, so every read phase reports its end.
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

namespace {

// Resuming from nginx, a real file server with real ranges, behind a relay
// that drops the first transfer part-way.
class ResumeFromNginx : public FileDownloadTest {
 protected:
  void SetUp() override {
    // Tests are skipped, not failed, where nginx is not installed.
    if (NginxServer::Program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
    FileDownloadTest::SetUp();
  }
};

TEST_F(ResumeFromNginx, ContinuedRestartedOrStartedAgainOnANewVersion) {
  const size_t size = 1 << 20;
  const uint64_t cut = 300000;  // bytes of the first reply, its header included
  // The second version differs in size and in where the pattern starts, so it cannot be mistaken
  // for the first.
  const std::string first = Pattern(size), second = Pattern(size + 1000, 7);
  // A location that says it serves ranges but ignores them.
  NginxServer nginx(
      "location /ignores/ { rewrite ^/ignores(/.*)$ $1 break; max_ranges 0; add_header Accept-Ranges bytes; "
      "}");
  struct Case {
    const char* name;
    const char* path;
    bool newVersion;  // the file changes between the attempts (a new ETag)
    std::string saved;
    bool continued;  // the second reply is a 206
  } cases[] = {
      {"206 continued", "/tool.zip", false, first, true},
      {"200 restarted", "/ignores/tool.zip", false, first, false},
      {"a changed validator starts again", "/tool.zip", true, second, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the first version again, so the cut attempt always fetches it.
    nginx.WriteFile("tool.zip", first);
    CuttingProxy proxy(nginx.Port());
    // The relay drops the connection after 300000 bytes to the client.
    proxy.CutAfter({cut});
    DownloadResume resume;
    const std::string url = proxy.Url(c.path);
    EXPECT_EQ(Failure([&] {
                DownloadToFile(url, "dl\\tool.zip", nullptr, nullptr, &resume);
              }).rfind("EBlkBodyCutShort: Connection closed after ", 0),
              0u);
    // The bytes the cut attempt kept for the next one.
    const int64_t kept = resume.Offset();
    EXPECT_GT(kept, 0);
    // A new version changes the validator, so If-Range makes nginx send the whole new file.
    if (c.newVersion) nginx.WriteFile("tool.zip", second);
    std::vector<int64_t> begins, counts;
    DownloadToFile(
        url, "dl\\tool.zip", [&](TBlkComponent*, TBlkWorkMode, int64_t n) { begins.push_back(n); },
        [&](TBlkComponent*, TBlkWorkMode, int64_t n) { counts.push_back(n); }, &resume);
    EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == c.saved);
    EXPECT_EQ(Files(), std::vector<std::string>{"tool.zip"});
    // begin reports the saved file's whole size in every case.
    EXPECT_EQ(begins, std::vector<int64_t>{static_cast<int64_t>(c.saved.size())});
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), static_cast<int64_t>(c.saved.size()));
    // A continued transfer fetches only what was missing (plus two headers).
    const uint64_t wire = proxy.BytesToClients();
    if (c.continued) {
      EXPECT_EQ(counts.front(), kept);  // told first: the label goes on from there
      // The cut bytes plus the missing part, with 1000 bytes allowed for headers.
      EXPECT_LT(wire, cut + size - static_cast<uint64_t>(kept) + 1000);
    } else {
      // A restart moves the cut bytes and then the whole file again.
      EXPECT_GT(wire, cut + c.saved.size());
    }
    platform::DeleteFile("dl\\tool.zip");
  }
}

TEST_F(ResumeFromNginx, FenwixGetContinuesADroppedTransfer) {
  const std::string body = Pattern(1 << 20);
  NginxServer nginx;
  nginx.WriteFile("tool.zip", body);
  CuttingProxy proxy(nginx.Port());
  // Drops the first transfer after 400000 bytes.
  proxy.CutAfter({400000});
  const ToolRun run =
      RunFenwixGet("--retry-delay 0 " + proxy.Url("/tool.zip") + " " + dir.File("dl/tool.zip"));
  EXPECT_EQ(run.status, 0) << run.output;
  // The first attempt's failure is reported, and a later attempt completes the file.
  EXPECT_NE(run.output.find("attempt 1 failed: EBlkBodyCutShort: Connection closed after "),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(platform::ReadWholeFile("dl\\tool.zip") == body);
  // Fewer than 40000 bytes beyond one file's worth crossed the relay, so the retry asked only for
  // the rest.
  EXPECT_LT(proxy.BytesToClients(), body.size() + 40000);
}

}  // namespace
