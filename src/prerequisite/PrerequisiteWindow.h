#pragma once
// The prerequisite and updater-download window: a small borderless status
// window with one status line. One job installs the runtime when missing,
// the other fetches the updater. Every showing runs its job once, one tick
// of the job timer later; the window closes itself when the job is done.
// Its parts are its own; each carries its member's name as object name.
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
  // The window does job on every showing (a value of no job: nothing). The
  // runtime installer and the updater come from the settings' DotNetUrl and
  // UpdaterUrl, read when the job runs.
  PrerequisiteWindow(PrerequisiteJob job, const Settings& settings, QWidget* owner);

  // The one-second unit of the job's waits and of the job timer (2000 ms is
  // twice it); tests shorten it. Read when a window is created and at each
  // wait.
  static inline uint32_t WaitUnit = 1000;
  // Told of every status text of any prerequisite window (tests record them).
  static inline std::function<void(PrerequisiteWindow*, const AnsiString&)> StatusObserver;

  // What every showing does.
  PrerequisiteJob Job() const { return job_; }
  // True from a showing until its job starts.
  bool JobPending() const { return jobTimer_.Enabled(); }
  // The size the last installer download announced (0 before any).
  int64_t AnnouncedSize() const { return announcedSize_; }

  // True when a running process's executable (file name or whole path) or
  // process name equals name in any ASCII letter case, or when Wine's loader
  // is still starting a program of that file name. A process list that
  // cannot be read is logged and shown, closes the window and gives false.
  bool IsProcessRunning(const AnsiString& name);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Replaces the status line's text and tells StatusObserver.
  void ShowStatus(const AnsiString& text);
  // Runs on every showing: ensures working directory\download\ and arms the
  // job timer.
  void ArmJob();
  // Disarms the job timer and does the job (InstallRuntimeIfMissing or
  // DownloadUpdater; other values do nothing).
  void RunJob();
  // Checks the runtime; when missing downloads and starts the installer,
  // waits while it runs and until its key is seen (up to 40 units), then
  // closes the window.
  void InstallRuntimeIfMissing();
  // Downloads the installer to download\dotnet.exe, asks the user to confirm
  // and starts it (also after a failed download). Failures are logged and
  // shown; nothing escapes.
  void DownloadAndStartInstaller();
  // Downloads the updater to AutoUpdate.exe and closes the window. Failures
  // are logged and shown; nothing escapes.
  void DownloadUpdater();
  // Progress of the installer download: the announced size, then the count.
  void ShowDownloadStart(int64_t size);
  void ShowDownloadProgress(int64_t count);
  // Fetches url into a temporary file beside target, renamed over target
  // when the transfer ended normally and removed otherwise. Raises on every
  // failure; target keeps its earlier content then.
  void Fetch(const AnsiString& url, const AnsiString& target, bool withProgress);

  const PrerequisiteJob job_;
  const Settings& settings_;
  int64_t announcedSize_ = 0;
  platform::Timer jobTimer_;  // WaitUnit ms, disabled at creation

  skin::FormFrame* frame_;
  skin::Label* statusLabel_;  // the status line the frame_ draws
};
