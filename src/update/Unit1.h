#pragma once
// The prerequisite and updater-download window: a small borderless status
// window with one status line. Run mode 0 checks and installs the runtime,
// run mode 1 fetches the updater.
#include <QDialog>
#include <cstdint>

#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/FormFrame.h"

class TForm1 : public QDialog {
 public:
  explicit TForm1(QWidget* owner = nullptr);

  skin::FormFrame* Frame;
  skin::Label* mlsknclblnclbl1;  // the status line the frame draws
  platform::Timer tmr1;          // 1000 ms, disabled at creation

  int32_t RunMode = 0;
  int32_t WorkMax = 0;

  // Replaces the status line's text.
  void showmessage1(const AnsiString& text);
  AnsiString StatusText() const;

  // Event handlers and steps; their work comes with the prerequisite
  // behaviour.
  void FormShow();
  void tmr1Timer();
  void checksys();
  void DownLoadDoNet();
  void DownLoadAutoUpdate();
  void blkhtp2WorkBegin(int64_t count);
  void blkhtp2Work(int64_t count);
};
