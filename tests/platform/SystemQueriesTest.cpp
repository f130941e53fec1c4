/*
 * Checks the system queries. LocalMachineKeyExists reads system.reg under WINEPREFIX.
 * WaitForLocalMachineKey runs a wineserver program found on PATH with -w and checks for the key.
 * ListProcesses lists the running processes. The registry tests point WINEPREFIX and PATH at a
 * temporary folder, so every file they read is one written here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/ProcessList.h"
#include "platform/Registry.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

using platform::LocalMachineKeyExists;

namespace {

const char* kRuntimeKey = "\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

TEST(Registry, KeysComeFromTheWinePrefix) {
  testsupport::TempFolder dir;
  testsupport::ScopedEnvironment environment;
  environment.Set("WINEPREFIX", dir.Path());
  EXPECT_FALSE(LocalMachineKeyExists(kRuntimeKey));  // no system.reg at all
  platform::WriteWholeFile("system.reg",
                           "WINE REGISTRY Version 2\n\n"
                           "[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4] 1700000000\n"
                           "\"x\"=\"y\"\n");
  // Only the parent key is in the file, so the full key is absent while its parent exists.
  EXPECT_FALSE(LocalMachineKeyExists(kRuntimeKey));
  EXPECT_TRUE(LocalMachineKeyExists("\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4"));
  platform::AppendToFile("system.reg",
                         "\n[software\\\\microsoft\\\\net framework setup\\\\ndp\\\\v4\\\\full\\\\1033] 1\n");
  EXPECT_TRUE(LocalMachineKeyExists(kRuntimeKey));  // a subkey implies the key; any letter case
  // Ful is only the start of a key name, not a key, so it is not found.
  EXPECT_FALSE(LocalMachineKeyExists("\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Ful"));
}

// A key written by a program under Wine reaches system.reg when the prefix's
// server saves: stand-in servers on the PATH play the ways that happens.
TEST(Registry, WaitsForTheWineServerToSaveAKey) {
  testsupport::TempFolder dir;
  testsupport::ScopedEnvironment environment;
  environment.Set("WINEPREFIX", dir.Path());
  environment.Set("PATH", (dir.Path() + "/bin"));
  platform::CreateDir("bin");
  // The escapes are halved by the C++ literal and again by printf. The file therefore gets the
  // doubled backslashes of system.reg's own headers, and \n becomes a newline.
  const std::string addKey =
      "printf '[Software\\\\\\\\Microsoft\\\\\\\\NET Framework Setup\\\\\\\\NDP\\\\\\\\v4\\\\\\\\Full] 1\\n' "
      ">> "
      "\"$WINEPREFIX/system.reg\"\n";
  struct Case {
    const char* what;
    std::string server;  // script of the stand-in `wineserver -w`; empty: none installed
    bool found;
  } cases[] = {
      {"saved when the server ends", "/bin/sleep 0.3\n" + addKey, true},
      {"saved while it keeps running", "/bin/sleep 0.3\n" + addKey + "exec /bin/sleep 60\n", true},
      {"ended without the key", "/bin/sleep 0.1\n", false},
      {"never ends", "exec /bin/sleep 60\n", false},
      {"no Wine installed", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("system.reg");
    ::unlink("bin/wineserver");
    ::unlink("server.pid");
    if (!c.server.empty()) {
      // The script exits with 2 unless called with -w, and records its pid so the test can check
      // that it was ended.
      platform::WriteWholeFile("bin/wineserver",
                               "#!/bin/sh\n[ \"$1\" = -w ] || exit 2\necho $$ > server.pid\n" + c.server);
      ::chmod("bin/wineserver", 0755);
    }
    const bool found =
        platform::WaitForLocalMachineKey(kRuntimeKey, 1500, [](uint32_t ms) { ::usleep(ms * 1000); });
    EXPECT_EQ(found, c.found);
    // The wait never outlives the call: a server wait still running was ended and reaped.
    if (platform::FileExists("server.pid")) {
      const pid_t pid = std::atoi(platform::ReadWholeFile("server.pid").c_str());
      // kill with signal 0 only tests whether the process exists; -1 means the server process is
      // gone.
      EXPECT_EQ(::kill(pid, 0), -1);
    }
  }
}

TEST(ProcessList, FindsThisProcess) {
  auto processes = platform::ListProcesses();
  bool found = false;
  for (const auto& p : processes)
    if (p.pid == ::getpid()) {
      found = true;
      // The entry for this pid has the test binary's path, which contains test_platform.
      EXPECT_NE(p.exePath.find("test_platform"), std::string::npos);
    }
  EXPECT_TRUE(found);
}

}  // namespace
