#include "update/Prerequisite.h"

#include <memory>

#include "core/RunLog.h"
#include "platform/Registry.h"
#include "update/PrerequisiteWindow.h"

bool IsNetFramework45Installed() {
  try {
    return platform::LocalMachineKeyExists("\\Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full");
  } catch (...) {
    try {
      platform::RethrowAsException(std::current_exception());
    } catch (const Exception& e) {
      ShowMessage(e.Message());
    }
    return false;
  }
}

void RunPrerequisiteWindow(PrerequisiteJob job) {
  // Owned by the application: no parent window. exec returns once the job
  // has closed the window and its handler has returned.
  auto window = std::make_unique<PrerequisiteWindow>(nullptr);
  window->Job = job;
  window->exec();
}
