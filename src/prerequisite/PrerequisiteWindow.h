#pragma once
// The prerequisite and updater-download window: a small borderless status
// window with one status line. One job installs the runtime when missing,
// the other fetches the updater. Every showing runs its job once, one tick
// of jobTimer later; the window closes itself when the job is done.
#include <QDialog>
#include <cstdint>
#include <functional>

#include "core/Settings.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/FormFrame.h"

// What a showing of the window does.
enum class PrerequisiteJob : int32_t {
  InstallRuntime = 0,  // check the runtime, download and start its installer when missing
  FetchUpdater = 1,    // download the updater
};

class PrerequisiteWindow : public QDialog {
 public:
  // The runtime installer and the updater come from the settings' DotNetUrl
  // and UpdaterUrl, read when a job runs.
  PrerequisiteWindow(const Settings& settings, QWidget* owner);

  skin::FormFrame* Frame;
  skin::Label* statusLabel;  // the status line the frame draws
  platform::Timer jobTimer;  // WaitUnit ms, disabled at creation

  PrerequisiteJob Job = PrerequisiteJob::InstallRuntime;
  int64_t WorkMax = 0;

  // The one-second unit of the job's waits and of jobTimer (2000 ms is twice
  // it); tests shorten it. Read when a window is created and at each wait.
  static inline uint32_t WaitUnit = 1000;
  // Told of every status text of any prerequisite window (tests record them).
  static inline std::function<void(PrerequisiteWindow*, const AnsiString&)> StatusObserver;

  // Replaces the status line's text.
  void ShowStatus(const AnsiString& text);
  AnsiString StatusText() const;

  // Runs on every showing: ensures working directory\download\ and arms jobTimer.
  void FormShow();
  // Disarms jobTimer and runs the job of Job (0: CheckRuntime, 1:
  // DownloadUpdater; other values do nothing).
  void RunJob();
  // Checks the runtime; when missing downloads and starts the installer,
  // waits while it runs and until its key is seen (up to 40 units), then
  // closes the window.
  void CheckRuntime();
  // Downloads the installer to download\dotnet.exe, asks the user to confirm
  // and starts it (also after a failed download). Failures are logged and
  // shown; nothing escapes.
  void DownloadRuntimeInstaller();
  // Downloads the updater to AutoUpdate.exe and closes the window. Failures
  // are logged and shown; nothing escapes.
  void DownloadUpdater();
  // True when a running process's executable (file name or whole path) or
  // process name equals name in any ASCII letter case, or when Wine's loader
  // is still starting a program of that file name. A process list that
  // cannot be read is logged and shown, closes the window and gives false.
  bool FindProcess(const AnsiString& name);
  // Progress of the installer download: the announced size, then the count.
  void OnDownloadBegin(int64_t count);
  void OnDownloadProgress(int64_t count);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Fetches url into a temporary file beside target, renamed over target
  // when the transfer ended normally and removed otherwise. Raises on every
  // failure; target keeps its earlier content then.
  void Fetch(const AnsiString& url, const AnsiString& target, bool withProgress);

  const Settings& settings_;
};
