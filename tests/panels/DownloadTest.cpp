/*
 * Drives the item panel's download action against a local scripted HTTP server. RunAction fetches
 * SoftBaseUrl plus the archive name, saves the file under root/download by the item's name,
 * unpacks it into root/<name>, and a second RunAction launches the program. The fixture prepares
 * the root folders, shortens the retry delay and names the item "tool" with archive "10.zip". The
 * tests cover five-attempt failures, resuming with Range, refused disk writes, unusable names, an
 * abort during the unpack, whole-or-nothing updates, sizes past 4 GiB and the refresher. Helpers
 * build zips with libzip, snapshot folder trees, and run a check at every turn of the message
 * loop.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "catalogue/CatalogueItem.h"
#include "core/SizeText.h"
#include "mainwindow/MainWindow.h"
#include "panels/ItemDownload.h"
#include "panels/ItemPanel.h"
#include "panels/ItemPanelParts.h"
#include "panels/Refresher.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/Timer.h"
#include "platform/qt/Shell.h"
#include "settings/SettingsWindow.h"
#include "support/FileSizeLimit.h"
#include "support/ProgramTest.h"
#include "support/RecordingDialogs.h"
#include "support/ScriptedServer.h"
#include "support/WaitFor.h"

using platform::AnsiText;
using namespace testsupport;

namespace {

// The archive's bytes; stored (not compressed) entries keep their content
// visible in the bytes.
std::string ZipHolding(const std::vector<std::pair<std::string, std::string>>& entries,
                       const std::string& path, bool stored = false) {
  // ZIP_CREATE | ZIP_TRUNCATE replaces any archive an earlier call left at path, as archiveOf does
  // twice below.
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  for (const auto& [entry, content] : entries) {
    // With freep 0, libzip neither copies nor frees the buffer; the bytes belong to entries, which
    // outlives zip_close.
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    zip_int64_t index = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    const auto at = static_cast<zip_uint64_t>(index);
    // Stores a Unix regular-file mode 0755 in the upper 16 bits of the external attributes.
    zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((S_IFREG | 0755) << 16));
    // Stored entries keep their bytes literal, which the damage test and the exact-size test rely
    // on.
    if (stored) zip_set_file_compression(z, at, ZIP_CM_STORE, 0);
  }
  zip_close(z);
  // zip_close writes the file, so reading it back afterwards returns the finished archive's bytes.
  return platform::ReadWholeFile(path);
}

std::string ZipHolding(const std::string& entry, const std::string& content, const std::string& path) {
  return ZipHolding({{entry, content}}, path);
}

// Every file, folder and link below folder with its content, for comparing
// trees byte for byte.
std::map<std::string, std::string> Tree(const std::string& folder) {
  // Keys are paths relative to folder, and the map keeps them sorted, so two trees compare equal
  // whatever order the iterator visits them in.
  std::map<std::string, std::string> tree;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(folder).string();
    // The link test comes first so a link to a folder is recorded as a link; with default options
    // the iterator does not descend through it.
    if (it->is_symlink())
      tree[relative] = "link " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_directory())
      tree[relative] = "folder";
    else
      tree[relative] = platform::ReadWholeFile(platform::FromHostPath(it->path().string()));
  }
  return tree;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted, so expected lists are written alphabetically.
  std::sort(names.begin(), names.end());
  return names;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; ++pos) ++n;
  return n;
}

// Runs check at every turn of the message loop until stopped: inside a
// button action, at each pump of the transfer, the waits and the unpack.
class EveryPump {
 public:
  // Each message runs check_ and posts the next one, so one message stays pending and check_ runs
  // once per loop turn. Stop only clears running_; the next message then returns without reposting
  // and the chain ends.
  explicit EveryPump(std::function<void()> check)
      : check_(std::move(check)), window_([this](uint32_t, uintptr_t, intptr_t) {
          if (!running_) return;
          // A check that pumps itself must not run inside its own turn.
          if (!inside_) {
            inside_ = true;
            check_();
            inside_ = false;
          }
          // The repost happens even while nested, so turns pumped by check_ itself keep the chain
          // alive without re-entering it.
          window_.Post(1);
        }) {
    // window_ is declared last, so check_, running_ and inside_ are set before it is built and
    // before this first post can reach the handler.
    window_.Post(1);
  }
  void Stop() { running_ = false; }

 private:
  std::function<void()> check_;
  bool running_ = true;
  bool inside_ = false;
  platform::MessageWindow window_;
};

class DownloadTest : public testsupport::ProgramTest {
 protected:
  // settings.Load() runs first so the overrides below win; RetryDelay 20 keeps the five-attempt
  // tests short, and TearDown restores 1000.
  void SetUp() override {
    settings.Load();
    settings.DownloadRoot = "D:\\root";
    ASSERT_TRUE(platform::CreateDir("root"));
    ASSERT_TRUE(platform::CreateDir("root\\download"));
    ItemDownload::RetryDelay = 20;
    panel.ActionButton()->setEnabled(true);
    item.SoftBaseUrl = server.Url("/soft/tool/");
    Rename("tool");
    panel.SetArchiveName("10.zip");
  }
  // The shell recorder and the retry delay are shared by all tests, so each test resets both.
  void TearDown() override {
    platform::SetShellRecorder(nullptr);
    ItemDownload::RetryDelay = 1000;
  }
  // Concatenates every file in the log folder; tests only search it for substrings, so file order
  // does not matter.
  std::string Log() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/log"))
      all += platform::ReadWholeFile(platform::FromHostPath(entry.path().string()));
    return all;
  }
  RecordingDialogs dialogs;
  ScriptedServer server;
  // Shows the panel's item under another name.
  void Rename(const AnsiString& name) {
    item.SoftName = name;
    panel.ShowRecord(item);
  }
  CatalogueItem item;  // the panel's item, "tool" from the test server
  // Built after item, dialogs and server, since members initialise in declaration order.
  ItemPanel panel{settings, downloads};
};

TEST_F(DownloadTest, SavesUnpacksAndThenStartsTheProgram) {
  const std::string script = "#!/bin/sh\necho started > \"$PWD/marker.txt\"\n";
  const std::string zip = ZipHolding("tool.exe", script, dir.File("source.zip"));
  // The script for a connection: read the request, send a full response holding the archive,
  // close.
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});

  panel.RunAction();

  ASSERT_EQ(server.Requests().size(), 1u);
  // The request asks for SoftBaseUrl plus "10.zip", while the saved file is named after the item,
  // tool.zip.
  EXPECT_EQ(server.Requests()[0].rfind("GET /soft/tool/10.zip HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(platform::ReadWholeFile("root/download/tool.zip"), zip);
  EXPECT_EQ(platform::ReadWholeFile("root/tool/tool.exe"), script);
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("打开"));
  const int32_t size = static_cast<int32_t>(zip.size());
  // Both counts show the whole archive size, followed by the success text.
  EXPECT_EQ(panel.ProgressText(), SizeText(size) + "/" + SizeText(size) + AnsiText("下载成功！"));
  EXPECT_TRUE(panel.ActionButton()->isEnabled());
  // Once the action returns, nothing is left busy, kept enabled or transferring.
  EXPECT_FALSE(downloads.Busy() || panel.Download().KeepEnabled() || panel.Download().Transferring());
  EXPECT_EQ(NamesIn(dir.File("root/download")),
            (std::vector<std::string>{"tool", "tool.zip"}));  // no temporary file left
  EXPECT_EQ(NamesIn(dir.File("root")),
            (std::vector<std::string>{"download", "tool"}));  // nor a staging folder

  panel.RunAction();  // "打开": the real program runs, in its own folder
  // The script writes marker.txt into its working directory, so finding it under root/tool shows
  // where the program ran; WaitFor polls because the script runs as its own process.
  EXPECT_TRUE(WaitFor([&] { return platform::FileExists("root/tool/marker.txt"); }));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloadTest, WindowsProgramRunsUnderWineOrTellsThatWineIsMissing) {
  std::vector<platform::ShellLaunch> launches;
  // Launches go to the recorder instead of starting anything, and each one reports success.
  platform::SetShellRecorder([&](const platform::ShellLaunch& l) {
    launches.push_back(l);
    return platform::SE_OK;
  });
  // The entry starts with the "MZ" signature of Windows executables; the explicit length 10 keeps
  // the bytes after the embedded zero.
  const std::string zip = ZipHolding("tool.exe", std::string("MZ\x90\0windows", 10), dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  panel.RunAction();
  ASSERT_EQ(panel.Download().State(), DownloadState::Ready);
  ASSERT_TRUE(platform::CreateDir("bin"));
  // An executable script named wine, in the only folder of the PATH set next.
  platform::WriteWholeFile("bin/wine", "#!/bin/sh\n");
  ::chmod("bin/wine", 0755);

  environment.Set("PATH", dir.Path() + "/bin");
  panel.RunAction();
  ASSERT_EQ(launches.size(), 1u);
  // Wine is launched by its full path with the program's full path, in the tool's folder.
  EXPECT_EQ(launches[0].argv,
            (std::vector<std::string>{dir.Path() + "/bin/wine", dir.Path() + "/root/tool/tool.exe"}));
  EXPECT_EQ(launches[0].directory, dir.Path() + "/root/tool");
  EXPECT_TRUE(dialogs.messages.empty());

  // With no wine on PATH nothing is launched; one message explains why, and the log records the
  // reason.
  environment.Set("PATH", "/nonexistent");
  panel.RunAction();
  EXPECT_EQ(launches.size(), 1u);
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            AnsiText("该工具是Windows程序，需要先安装Wine才能运行，请安装Wine后再打开"));
  const std::string log = Log();
  EXPECT_NE(log.find("unit2MlSkinButton1Click3"), std::string::npos) << log;
  EXPECT_NE(log.find("tool.exe: it is a Windows program and Wine is not installed"), std::string::npos)
      << log;
}

TEST_F(DownloadTest, ButtonStaysDisabledWhileTheArchiveIsUnpackedWhateverAVersionReplySays) {
  // The 100000-byte entry keeps the unpack running long enough to pump several times.
  const std::string zip =
      ZipHolding({{"tool.exe", "#!/bin/sh\n"}, {"data.bin", std::string(100000, 'd')}, {"more.bin", "more"}},
                 dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  ScriptedServer versionService(ScriptedServer::Mode::Tls);
  versionService.SetScript({step::ReadRequest(), step::Send(HttpResponse("\"1.2.3\"")), step::Close()});
  // The version query goes to a local TLS server that answers "1.2.3".
  settings.VersionUrl = versionService.Url("/api/brindlecart/GetVersion?key=");
  // The refresher ticks at every pump of the unpack, and a version reply
  // arrives in the middle of it.
  std::vector<bool> enabledWhileUnpacking;
  bool replied = false;
  EveryPump sampler([&] {
    // The refresher runs at every pump, and the states recorded during the unpack must still all
    // be disabled.
    RefreshButtons({&panel}, downloads);
    if (panel.Download().State() != DownloadState::Unpacking) return;
    EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("打开"));
    if (!replied) {
      panel.StartVersionQuery();
      // A failed wait leaves replied false, so a later pump of the unpack starts the query again.
      replied = WaitFor([&] { return panel.VersionText() == "1.2.3"; });
    }
    enabledWhileUnpacking.push_back(panel.ActionButton()->isEnabled());
  });
  panel.RunAction();
  sampler.Stop();
  EXPECT_TRUE(replied);
  ASSERT_FALSE(enabledWhileUnpacking.empty());  // the unpack pumped
  EXPECT_EQ(std::count(enabledWhileUnpacking.begin(), enabledWhileUnpacking.end(), true), 0);
  // The reply "1.2.3" renamed the archive to "123.zip", with the dots dropped.
  EXPECT_EQ(panel.ArchiveName(), "123.zip");
  EXPECT_TRUE(platform::FileExists("root/tool/more.bin"));
  EXPECT_TRUE(panel.ActionButton()->isEnabled());
  EXPECT_EQ(panel.Download().State(), DownloadState::Ready);
}

TEST_F(DownloadTest, ProgressLabelsAndTheTessalineProgram) {
  std::vector<platform::ShellLaunch> launches;
  platform::SetShellRecorder([&](const platform::ShellLaunch& l) {
    launches.push_back(l);
    return platform::SE_OK;
  });
  // Under this name the second action launches "Tessaline商家版.exe" from root/Tessaline.
  Rename("Tessaline");
  // An archive of exactly 1 MiB: its stored filler makes up the difference.
  const auto archiveOf = [&](size_t filler) {
    return ZipHolding({{"Tessaline商家版.exe", "#!/bin/sh\n"}, {"filler.bin", std::string(filler, 'f')}},
                      dir.File("source.zip"), true);
  };
  std::string zip = archiveOf(1000);
  // Stored entries grow the archive byte for byte with the filler, so one correction reaches
  // 1048576: had the first archive been 1300 bytes, the filler would become 1000 + 1048576 − 1300
  // = 1048276.
  zip = archiveOf(1000 + 1048576 - zip.size());
  ASSERT_EQ(zip.size(), 1048576u);
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  panel.RunAction();
  // Exactly 1048576 bytes reads "1.00 MB" on both sides.
  EXPECT_EQ(panel.ProgressText(), "1.00 MB/1.00 MB" + AnsiText("下载成功！"));
  EXPECT_EQ(platform::FileSize("root/download/Tessaline.zip"), 1048576);
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("打开"));
  // The first action only downloads and unpacks; nothing is launched until the second.
  EXPECT_TRUE(launches.empty());

  panel.RunAction();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].argv[0], dir.Path() + "/root/Tessaline/Tessaline商家版.exe");
  EXPECT_FALSE(downloads.Busy());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DownloadTest, LabelCountsUpWhileTheWindowsStayAlive) {
  // 200 KB in 20 slices 15 ms apart; a window timer samples the label meanwhile.
  server.SetScript({step::ReadRequest(), step::Send("HTTP/1.1 200 OK\r\nContent-Length: 204800\r\n\r\n"),
                    step::SendSlowly(std::string(204800, 'x'), 10240, 15), step::Close()});
  std::vector<std::string> seen;
  platform::Timer sampler;
  // Samples every 5 ms while slices arrive 15 ms apart, and keeps only changes of the label; the
  // timer firing during RunAction shows the loop keeps turning.
  sampler.SetInterval(5);
  sampler.OnTimer = [&] {
    std::string label = panel.ProgressText();
    if (seen.empty() || seen.back() != label) seen.push_back(label);
  };
  panel.RunAction();
  sampler.SetEnabled(false);
  EXPECT_GE(seen.size(), 4u);  // several counts on the way were on screen
  // Looks for a label that is neither the start "0/200 KB" nor a finished "200 KB/..." but still
  // counts in KB toward 200 KB.
  EXPECT_NE(std::find_if(seen.begin(), seen.end(),
                         [](const std::string& l) {
                           return l != "0/200 KB" && l.find("KB/200 KB") != std::string::npos &&
                                  l.rfind("200 KB/", 0) != 0;
                         }),
            seen.end());  // a count between the two ends
}

TEST_F(DownloadTest, FiveFailedAttemptsThenGiveUp) {
  // Every connection gets the 500 reply, so each attempt fails.
  server.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse("oops", "500 Internal Server Error")), step::Close()});
  // Switched off first, so finding it enabled at the end shows the failure restarted it.
  panel.VersionTimer().SetEnabled(false);
  panel.RunAction();
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(panel.ProgressText(), AnsiText("请重新下载！"));
  EXPECT_TRUE(panel.VersionTimer().Enabled());  // a fresh version query
  EXPECT_FALSE(downloads.Busy() || panel.Download().KeepEnabled() || panel.Download().Transferring());
  EXPECT_EQ(panel.Download().State(), DownloadState::Failed);
  EXPECT_FALSE(platform::FileExists("root/download/tool.zip"));
  std::string log = Log();
  // One log entry with this tag per failed attempt.
  EXPECT_EQ(Count(log, "unit2MlSkinButton1Click1"), 5u);
  EXPECT_NE(log.find("HTTP/1.1 500 Internal Server Error"), std::string::npos);
  // The label keeps its texts; why it gave up shows when the pointer rests there.
  EXPECT_TRUE(testsupport::ItemPanelParts(panel).progressLabel->toolTip().contains(
      QStringLiteral("HTTP/1.1 500 Internal Server Error")))
      << testsupport::ItemPanelParts(panel).progressLabel->toolTip().toStdString();
  // A new action starts without the old reason.
  const std::string zip = ZipHolding("tool.exe", "#!/bin/sh\n", dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  panel.RunAction();
  EXPECT_EQ(panel.Download().State(), DownloadState::Ready);
  // After a successful action the tooltip is empty.
  EXPECT_TRUE(testsupport::ItemPanelParts(panel).progressLabel->toolTip().isEmpty());
}

// A transfer that drops half-way goes on from where it stopped: the next
// attempt asks for the rest, and the label counts the whole archive.
TEST_F(DownloadTest, ADroppedTransferIsResumedByTheNextAttempt) {
  // The first reply announces the full Content-Length but closes after sending only the first half
  // of the bytes.
  const std::string zip = ZipHolding("tool.exe", std::string(200000, 'z'), dir.File("source.zip"));
  const size_t half = zip.size() / 2;
  const std::string headers = "Accept-Ranges: bytes\r\nETag: \"v1\"\r\n";
  server.AddConnection({step::ReadRequest(),
                        step::Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(zip.size()) +
                                   "\r\n" + headers + "\r\n" + zip.substr(0, half)),
                        step::Close()});
  // The second answers 206 with the rest: for a 1000-byte archive, half is 500, the range reads
  // "bytes 500-999/1000" and Content-Length is 500.
  server.AddConnection(
      {step::ReadRequest(),
       step::Send("HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(zip.size() - half) +
                  "\r\nContent-Range: bytes " + std::to_string(half) + "-" + std::to_string(zip.size() - 1) +
                  "/" + std::to_string(zip.size()) + "\r\n" + headers + "\r\n" + zip.substr(half)),
       step::Close()});
  std::vector<AnsiString> labels;
  EveryPump watch([&] { labels.push_back(panel.ProgressText()); });
  panel.RunAction();
  watch.Stop();
  ASSERT_EQ(server.Requests().size(), 2u);
  // The first attempt asks for everything; the second asks from half onward and ties that range to
  // the ETag through If-Range.
  EXPECT_EQ(server.Requests()[0].find("Range:"), std::string::npos);
  EXPECT_NE(server.Requests()[1].find("Range: bytes=" + std::to_string(half) + "-\r\n"), std::string::npos);
  EXPECT_NE(server.Requests()[1].find("If-Range: \"v1\"\r\n"), std::string::npos);
  EXPECT_EQ(platform::ReadWholeFile("root/download/tool.zip"), zip);
  EXPECT_EQ(panel.Download().State(), DownloadState::Ready);
  EXPECT_EQ(NamesIn(dir.File("root/download")), (std::vector<std::string>{"tool", "tool.zip"}));
  // The second attempt's label starts where the first one stopped.
  const AnsiString whole = "/" + SizeText(static_cast<int64_t>(zip.size()));
  bool counting = false, resumedFromZero = false;
  for (const AnsiString& label : labels) {
    if (label == "0/0") continue;  // as the list shows it, before the first size
    EXPECT_NE(label.find(whole), AnsiString::npos) << platform::AnsiToUtf8(label);
    // Once a nonzero count has appeared, a later label starting "0/" would mean the second attempt
    // restarted its count.
    if (label.rfind("0/", 0) == 0 && counting) resumedFromZero = true;
    if (label.rfind("0/", 0) != 0) counting = true;
  }
  EXPECT_TRUE(counting);
  EXPECT_FALSE(resumedFromZero);
}

TEST_F(DownloadTest, FailingFileWritesAreAFailedDownload) {
  // In a child whose files stop at 64 KiB, as on a full disk.
  platform::WriteWholeFile("root\\download\\tool.zip", "older archive");
  server.SetScript(
      {step::ReadRequest(), step::Send(HttpResponse(std::string(256 * 1024, 'z'))), step::Close()});
  panel.VersionTimer().SetEnabled(false);
  // The panel runs inside the limited child; its label, caption and timer state come back as one
  // string.
  const std::string result = RunWithFileSizeLimit(64 * 1024, [&] {
    panel.RunAction();
    return panel.ProgressText() + "|" + ItemPanel::Caption(panel.ActionButton()) +
           (panel.VersionTimer().Enabled() ? "|query" : "|no query");
  });
  EXPECT_EQ(result, AnsiText("请重新下载！") + "|" + AnsiText("下载") + "|query");
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(platform::ReadWholeFile("root/download/tool.zip"), "older archive");
  EXPECT_FALSE(platform::DirectoryExists("root/tool"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("root/download")),
                          std::filesystem::directory_iterator()),
            2);  // tool/ and tool.zip: no temporary file left
}

TEST_F(DownloadTest, AnItemNameLeadingElsewhereIsNeverUsedForPaths) {
  // Names that climb out of the root, contain a separator of either kind, or carry a drive prefix.
  for (const char* name : {"..", "..\\evil", "a/b", "C:x"}) {
    Rename(name);
    panel.RunAction();
    EXPECT_EQ(panel.ProgressText(), AnsiText("请重新下载！")) << name;
  }
  // Each name is refused before any connection is made, and nothing is created.
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_FALSE(platform::DirectoryExists("evil"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("root/download")),
                          std::filesystem::directory_iterator()),
            0);
}

TEST_F(DownloadTest, MissingRootOpensTheSettingsWindowWithoutARequest) {
  settings.DownloadRoot = "D:\\missing\\root";
  std::unique_ptr<SettingsWindow> opened;
  // The test takes ownership of the opened window, which is deleted when the test ends.
  panel.OnSettingsWindowOpened = [&](SettingsWindow* window) { opened.reset(window); };
  panel.RunAction();
  EXPECT_EQ(panel.ProgressText(), AnsiText("请先设置保存路径"));
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(DownloadTest, AReplyThatIsNoArchiveIsAFailedAttemptAndTheButtonDownloadsAgain) {
  // A network's own login page in place of the archive, five times.
  const std::string loginPage =
      HttpResponse("<html><body>Please log in</body></html>", "200 OK", "Content-Type: text/html\r\n");
  server.SetScript({step::ReadRequest(), step::Send(loginPage), step::Close()});
  panel.VersionTimer().SetEnabled(false);
  panel.RunAction();
  EXPECT_EQ(server.Requests().size(), 5u);
  // One entry with the Click4 tag per attempt, the same tag the damaged archive below produces.
  EXPECT_EQ(Count(Log(), "unit2MlSkinButton1Click4"), 5u);
  EXPECT_EQ(panel.ProgressText(), AnsiText("请重新下载！"));
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("下载"));
  EXPECT_EQ(panel.Download().State(), DownloadState::Failed);
  EXPECT_TRUE(panel.VersionTimer().Enabled());
  EXPECT_FALSE(downloads.Busy() || panel.Download().KeepEnabled() || panel.Download().Transferring());
  EXPECT_EQ(NamesIn(dir.File("root")), std::vector<std::string>{"download"});  // nothing unpacked, no staging

  // The next click downloads again: once more the login page, then the archive.
  const std::string zip = ZipHolding("tool.exe", "#!/bin/sh\n", dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(loginPage), step::Close()});
  server.AddConnection({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  panel.RunAction();
  // Five requests from the first action plus two here: the login page fails the first attempt and
  // the archive completes the second.
  EXPECT_EQ(server.Requests().size(), 7u);
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("打开"));
  EXPECT_EQ(panel.Download().State(), DownloadState::Ready);
  EXPECT_TRUE(platform::FileExists("root/tool/tool.exe"));
  EXPECT_TRUE(panel.ActionButton()->isEnabled());
}

// A logout while an update is unpacked: the unpack is undone, the installed
// tool stays as it was, and the action ends at once without a retry.
TEST_F(DownloadTest, EndingTheProgramDuringAnUnpackLeavesTheInstalledToolAsItWas) {
  // The installed tool includes a settings file that the archive does not contain.
  ASSERT_TRUE(platform::CreateDir("root\\tool"));
  platform::WriteWholeFile("root\\tool\\tool.exe", "#!/bin/sh\necho old\n");
  platform::WriteWholeFile("root\\tool\\settings.ini", "[mine]\n");
  const auto before = Tree(dir.File("root/tool"));
  std::vector<std::pair<std::string, std::string>> entries;
  // 400 entries of 4000 bytes keep the unpack pumping long enough for the logout to land inside
  // it.
  for (int i = 0; i < 400; ++i)
    entries.push_back({"data/" + std::to_string(i) + ".txt", std::string(4000, 'n')});
  entries.push_back({"tool.exe", "#!/bin/sh\necho new\n"});
  const std::string zip = ZipHolding(entries, dir.File("source.zip"));
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(zip)), step::Close()});
  EveryPump logout([&] {
    // EndNow during the unpack comes out of RunAction as EAbort.
    if (panel.Download().State() == DownloadState::Unpacking) platform::EndNow();
  });
  EXPECT_THROW(panel.RunAction(), EAbort);
  logout.Stop();
  // One request only: the abort is not retried.
  EXPECT_EQ(server.Requests().size(), 1u);
  // The tree is byte for byte what it was before.
  EXPECT_EQ(Tree(dir.File("root/tool")), before);
  EXPECT_EQ(NamesIn(dir.File("root")), (std::vector<std::string>{"download", "tool"}));  // no staging left
}

TEST_F(DownloadTest, AnUpdateReplacesTheInstalledToolWholeOrNotAtAll) {
  // The installed tool, with a settings file it wrote itself, and a staging
  // folder a killed run left behind.
  ASSERT_TRUE(platform::CreateDir("root\\tool"));
  ASSERT_TRUE(platform::CreateDir("root\\tool\\data"));
  platform::WriteWholeFile("root\\tool\\tool.exe", "#!/bin/sh\necho old\n");
  platform::WriteWholeFile("root\\tool\\settings.ini", "[mine]\n");
  platform::WriteWholeFile("root\\tool\\data\\a.txt", "old a");
  // A staging folder left behind by an earlier run, holding a half-written file.
  ASSERT_TRUE(platform::CreateDir("root\\.tool.staging-41"));
  platform::WriteWholeFile("root\\.tool.staging-41\\tool.exe", "half");
  const auto installed = Tree(dir.File("root/tool"));

  // The new version's last entry is damaged: its stored bytes no longer
  // match their checksum.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"tool.exe", "#!/bin/sh\necho new\n"},
      {"data/a.txt", "new a"},
      {"data/b.txt", "new b"},
      {"zz.bin", "last entry " + std::string(500, 'z')}};
  const std::string good = ZipHolding(entries, dir.File("good.zip"), true);
  std::string damaged = good;
  // Offset 100 past the start of "last entry " falls inside the 500 stored 'z's, so flipping bits
  // there breaks that entry's checksum.
  damaged[damaged.find("last entry") + 100] ^= 0x55;
  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(damaged)), step::Close()});
  panel.RunAction();
  // Each of the five attempts fails on the damaged entry and is logged with the Click4 tag.
  EXPECT_EQ(server.Requests().size(), 5u);
  EXPECT_EQ(Count(Log(), "unit2MlSkinButton1Click4"), 5u);
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("下载"));
  // The installed tree is unchanged, and the old staging folder is gone.
  EXPECT_EQ(Tree(dir.File("root/tool")), installed);
  EXPECT_EQ(NamesIn(dir.File("root")), (std::vector<std::string>{"download", "tool"}));

  server.SetScript({step::ReadRequest(), step::Send(HttpResponse(good)), step::Close()});
  panel.RunAction();
  EXPECT_EQ(ItemPanel::Caption(panel.ActionButton()), AnsiText("打开"));
  // settings.ini, which the archive lacks, survives the update; every other file comes from the
  // archive.
  const std::map<std::string, std::string> updated = {{"data", "folder"},
                                                      {"data/a.txt", "new a"},
                                                      {"data/b.txt", "new b"},
                                                      {"settings.ini", "[mine]\n"},
                                                      {"tool.exe", "#!/bin/sh\necho new\n"},
                                                      {"zz.bin", "last entry " + std::string(500, 'z')}};
  EXPECT_EQ(Tree(dir.File("root/tool")), updated);
  EXPECT_EQ(NamesIn(dir.File("root")), (std::vector<std::string>{"download", "tool"}));
}

TEST_F(DownloadTest, SizesPastFourGibibytesAreCountedWhole) {
  // The transfer announces 5 GiB and stalls; the counts beyond it are fed
  // to the panel's progress events meanwhile.
  const int64_t gib = int64_t{1} << 30;
  server.AddConnection({step::ReadRequest(),
                        step::Send("HTTP/1.1 200 OK\r\nContent-Length: 5368709120\r\n\r\n"),
                        step::Pause(1000), step::Close()});
  server.AddConnection(
      {step::ReadRequest(), step::Send(HttpResponse("no", "503 Service Unavailable")), step::Close()});
  std::vector<std::string> seen;
  bool fed = false;
  EveryPump feeder([&] {
    // Waits for the announced size: 5368709120 bytes reads as 5120.00 MB.
    if (fed || panel.ProgressText() != "0/5120.00 MB") return;  // the size is announced
    fed = true;
    seen.push_back(panel.ProgressText());
    // 1 GiB is 5 GiB less 2^32: a 32-bit count would take it for the end.
    panel.Download().OnWork(gib);
    seen.push_back(panel.ProgressText());
    // Midway through, the button is disabled and the transfer counts as busy.
    EXPECT_FALSE(panel.ActionButton()->isEnabled());
    EXPECT_TRUE(downloads.Busy() && panel.Download().Transferring());
    // A count equal to the size ends the transfer state and enables the button, even though the
    // connection is still stalled.
    panel.Download().OnWork(5 * gib);
    seen.push_back(panel.ProgressText());
    EXPECT_TRUE(panel.ActionButton()->isEnabled());
    EXPECT_FALSE(downloads.Busy() || panel.Download().Transferring());
  });
  panel.RunAction();
  feeder.Stop();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0/5120.00 MB", "1024.00 MB/5120.00 MB", "5120.00 MB/5120.00 MB"}));
  // The stall and the 503 reply that follows still end as a failed download.
  EXPECT_EQ(panel.ProgressText(), AnsiText("请重新下载！"));
}

TEST_F(DownloadTest, RefresherFollowsTheRunningDownload) {
  // Four panels; the third downloads an archive whose second half comes
  // after a pause, and the refresher ticks meanwhile.
  std::vector<std::unique_ptr<ItemPanel>> owned;
  std::vector<ItemPanel*> panels;
  for (int i = 0; i < 4; ++i) {
    owned.push_back(std::make_unique<ItemPanel>(settings, downloads));
    panels.push_back(owned.back().get());
  }
  RefreshButtons(panels, downloads);  // no download: everything enabled
  for (ItemPanel* p : panels) EXPECT_TRUE(p->ActionButton()->isEnabled());
  RefreshButtons({}, downloads);

  ItemPanel& downloading = *panels[2];
  settings.VersionUrl = "https://127.0.0.1:9/api/brindlecart/GetVersion?key=";  // refused
  CatalogueItem sameTool = item;
  downloading.ShowRecord(sameTool);
  // Same item and archive name as the fixture's panel, so this panel requests the scripted path.
  downloading.SetArchiveName(panel.ArchiveName());
  const std::string zip = HttpResponse(ZipHolding("tool.exe", "#!/bin/sh\n", dir.File("source.zip")));
  // The pause keeps the transfer open with a partial count for the ticker to see.
  server.SetScript({step::ReadRequest(), step::Send(zip.substr(0, zip.size() / 2)), step::Pause(300),
                    step::Send(zip.substr(zip.size() / 2)), step::Close()});
  std::vector<bool> during;
  EveryPump ticker([&] {
    const std::string progress = downloading.ProgressText();
    // Acts only once, at the first pump where the downloading panel is transferring and shows a
    // nonzero count.
    if (!during.empty() || !downloading.Download().Transferring() ||
        progress.find('/') == std::string::npos || progress.rfind("0/", 0) == 0)
      return;
    RefreshButtons(panels, downloads);
    // Only the downloading panel, the third, is expected to stay enabled.
    for (ItemPanel* p : panels) during.push_back(p->ActionButton()->isEnabled());
    // After a version query started in the downloading panel, its button
    // is left as it is.
    downloading.StartVersionQuery();
    downloading.ActionButton()->setEnabled(false);
    RefreshButtons(panels, downloads);
    during.push_back(downloading.ActionButton()->isEnabled());
    // A click on its own button meanwhile starts nothing.
    downloading.RunAction();
  });
  downloading.RunAction();
  ticker.Stop();
  // The four states in panel order, then the downloading panel's button left disabled after its
  // version query.
  EXPECT_EQ(during, (std::vector<bool>{false, false, true, false, false}));
  // The nested click started no second request.
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(downloading.Download().State(), DownloadState::Ready);
  // Once the download has finished, every button is enabled again.
  RefreshButtons(panels, downloads);
  for (ItemPanel* p : panels) EXPECT_TRUE(p->ActionButton()->isEnabled());
}

}  // namespace
