#pragma once
// The prerequisite and updater-download window: a small borderless status
// window with one status line. Run mode 0 checks and installs the runtime,
// run mode 1 fetches the updater. Every showing runs its job once, one tick
// of tmr1 later; the window closes itself when the job is done.
#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/FormFrame.h"

class TForm1 : public QDialog {
 public:
  explicit TForm1(QWidget* owner = nullptr);

  skin::FormFrame* Frame;
  skin::Label* mlsknclblnclbl1;  // the status line the frame draws
  platform::Timer tmr1;          // WaitUnit ms, disabled at creation

  int32_t RunMode = 0;
  int32_t WorkMax = 0;

  // The one-second unit of the job's waits and of tmr1 (2000 ms is twice
  // it); tests shorten it. Read when a window is created and at each wait.
  static inline uint32_t WaitUnit = 1000;
  // Told of every status text of any prerequisite window (tests record them).
  static inline std::function<void(TForm1*, const AnsiString&)> StatusObserver;

  // Replaces the status line's text.
  void showmessage1(const AnsiString& text);
  AnsiString StatusText() const;

  // Runs on every showing: ensures working directory\download\ and arms tmr1.
  void FormShow();
  // Disarms tmr1 and runs the job of RunMode (0: checksys, 1:
  // DownLoadAutoUpdate; other values do nothing).
  void tmr1Timer();
  // Checks the runtime; when missing downloads and starts the installer,
  // waits while it runs, then closes the window.
  void checksys();
  // Downloads the installer to download\dotnet.exe, asks the user to confirm
  // and starts it (also after a failed download). Failures are logged and
  // shown; nothing escapes.
  void DownLoadDoNet();
  // Downloads the updater to AutoUpdate.exe and closes the window. Failures
  // are logged and shown; nothing escapes.
  void DownLoadAutoUpdate();
  // True when a running process's executable (file name or whole path) or
  // process name equals name in any ASCII letter case. A process list that
  // cannot be read is logged and shown, closes the window and gives false.
  bool FindProcess(const AnsiString& name);
  // Progress of the installer download: the announced size, then the count.
  void blkhtp2WorkBegin(int64_t count);
  void blkhtp2Work(int64_t count);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Fetches url into a temporary file beside target, renamed over target
  // when the transfer ended normally and removed otherwise. Raises on every
  // failure; target keeps its earlier content then.
  void Fetch(const AnsiString& url, const AnsiString& target, bool withProgress);
};
