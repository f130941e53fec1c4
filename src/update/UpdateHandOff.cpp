#include "update/UpdateHandOff.h"

#include <algorithm>

#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/qt/Shell.h"
#include "prerequisite/Prerequisite.h"

using platform::AnsiText;

void RunUpdateHandOff(const Settings& settings, const AnsiString& currentVersion,
                      const AnsiString& latestVersion, const std::function<void()>& closeMainWindow) {
  if (!platform::FileExists(UpdaterFileName()))
    RunPrerequisiteWindow(PrerequisiteJob::FetchUpdater, settings);
  ShowMessage(AnsiText("检测到新版本，点击确认后将开始更新程序。当前版本：") + currentVersion +
              AnsiText("  最新版本：") + latestVersion);
  // Asked to end meanwhile (the box was closed for it): nothing is started.
  if (platform::Ending()) return;
  // The updater takes the new version's digits, without the dots.
  AnsiString digits = latestVersion;
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  platform::ShellExecute("open", UpdaterFileName(), digits, "", platform::SW_SHOWNORMAL);
  closeMainWindow();
}
