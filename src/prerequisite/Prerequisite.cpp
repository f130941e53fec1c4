#include "prerequisite/Prerequisite.h"

#include <memory>

#include "core/Delay.h"
#include "core/RunLog.h"
#include "platform/Registry.h"
#include "prerequisite/PrerequisiteWindow.h"

namespace {

const char kRuntimeKey[] = "\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";

// Runs a registry test; an error is shown with its message and gives false.
template <typename Test>
bool ShownOnError(Test test) {
  try {
    return test();
  } catch (...) {
    try {
      platform::RethrowAsException(std::current_exception());
    } catch (const Exception& e) {
      ShowMessage(e.Message());
    }
    return false;
  }
}

}  // namespace

bool IsNetFramework45Installed() {
  return ShownOnError([] { return platform::LocalMachineKeyExists(kRuntimeKey); });
}

bool WaitForNetFramework45(uint32_t timeoutMs) {
  return ShownOnError([timeoutMs] {
    return platform::WaitForLocalMachineKey(kRuntimeKey, timeoutMs, [](uint32_t ms) { Delay(ms); });
  });
}

void RunPrerequisiteWindow(PrerequisiteJob job, const Settings& settings) {
  // Owned by the application: no parent window. exec returns once the job
  // has closed the window and its handler has returned.
  auto window = std::make_unique<PrerequisiteWindow>(job, settings, nullptr);
  window->exec();
}
