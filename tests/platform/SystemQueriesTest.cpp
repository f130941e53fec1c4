#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Files.h"
#include "platform/ProcessList.h"
#include "platform/Registry.h"
#include "support/TempFolder.h"

using platform::LocalMachineKeyExists;

namespace {

const char* kRuntimeKey = "\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

TEST(Registry, KeysComeFromTheWinePrefix) {
  testsupport::TempFolder dir;
  setenv("WINEPREFIX", dir.Path().c_str(), 1);
  EXPECT_FALSE(LocalMachineKeyExists(kRuntimeKey));  // no system.reg at all
  platform::WriteWholeFile("system.reg",
                           "WINE REGISTRY Version 2\n\n"
                           "[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4] 1700000000\n"
                           "\"x\"=\"y\"\n");
  EXPECT_FALSE(LocalMachineKeyExists(kRuntimeKey));
  EXPECT_TRUE(LocalMachineKeyExists("\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4"));
  platform::AppendToFile("system.reg",
                         "\n[software\\\\microsoft\\\\net framework setup\\\\ndp\\\\v4\\\\full\\\\1033] 1\n");
  EXPECT_TRUE(LocalMachineKeyExists(kRuntimeKey));  // a subkey implies the key; any letter case
  EXPECT_FALSE(LocalMachineKeyExists("\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Ful"));
  unsetenv("WINEPREFIX");
}

TEST(ProcessList, FindsThisProcess) {
  auto processes = platform::ListProcesses();
  bool found = false;
  for (const auto& p : processes)
    if (p.pid == ::getpid()) {
      found = true;
      EXPECT_NE(p.exePath.find("test_platform"), std::string::npos);
    }
  EXPECT_TRUE(found);
}

}  // namespace
