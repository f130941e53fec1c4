#pragma once
// The start-up stage's outside world made quiet for a test: the runtime counts
// as installed (a Wine prefix of its own holding the runtime's key) and the
// version service answers the program's own version, so no prerequisite
// window opens and no update is offered. Restores the environment afterwards.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/Deployment.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedServer.h"

namespace testsupport {

class QuietStart {
 public:
  explicit QuietStart(const std::string& versionReply = "\"" + deployment::CompiledVersion() + "\"")
      : versionService(ScriptedServer::Mode::Tls) {
    // A folder of its own per test process (mkdtemp: test programs run in parallel).
    std::string pattern = (std::filesystem::temp_directory_path() / "fenwix-wine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    prefix_ = pattern;
    std::ofstream(prefix_ / "system.reg")
        << "WINE REGISTRY Version 2\n\n"
        << "[Software\\\\Microsoft\\\\NET Framework Setup\\\\NDP\\\\v4\\\\Full] 1\n";
    environment_.Set("WINEPREFIX", prefix_.string());
    versionService.SetScript({step::ReadRequest(), step::Send(HttpResponse(versionReply)), step::Close()});
    environment_.Set("FENWIX_VERSION_HOST", versionService.HostPort());
  }
  ~QuietStart() {
    std::error_code ec;
    std::filesystem::remove_all(prefix_, ec);
  }
  QuietStart(const QuietStart&) = delete;
  QuietStart& operator=(const QuietStart&) = delete;

  ScriptedServer versionService;

 private:
  ScopedEnvironment environment_;
  std::filesystem::path prefix_;
};

}  // namespace testsupport
