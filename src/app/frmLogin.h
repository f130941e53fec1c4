#pragma once
// The main window and the start-up controller: a chain of timer stages that
// reads the settings, checks the prerequisite and the program's own version,
// obtains the catalogue and builds one item panel per catalogue item.
#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include <vector>

#include "platform/Exception.h"
#include "platform/Timer.h"

class TForm2;
class TForm4;

class TLoginForm : public QWidget {
public:
  TLoginForm();
  ~TLoginForm() override;

  // Timers of the start-up chain (intervals and initial states as designed).
  platform::Timer tmr1;  // 1000 ms, clock
  platform::Timer tmr2;  // 200 ms, list building
  platform::Timer tmr3;  // 100 ms, start-up stage
  platform::Timer tmr4;  // 1000 ms, button-state refresher

  QLabel* lbl3;  // clock
  QLabel* lbl4;  // date
  QLabel* lbl5;  // weekday
  QWidget* mlsknscrlbx1;      // the list area holding the item panels
  QScrollBar* mlsknscrlbr1;   // the visible list scroll bar

  std::vector<TForm2*> ItemPanels;
  TForm4* SettingsWindow = nullptr;
  AnsiString DocFile;

  void FormCreate();
  void FormShow();
  void tmr3Timer();  // start-up stage
  void tmr2Timer();  // list building
  void UpdateClock();
  void normaltype();

  // Creates the settings window on first use, then shows it on top (not modal).
  void ShowSubForm(TForm4*& window);
  // Places a panel in the list area at (25, top) and shows it; its FormShow
  // runs here, so its failure reaches the caller.
  void ShowSubForm1(TForm2*& panel, int top);

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private:
  bool shown_ = false;
};

// The description as the panel shows it: its first 22 characters and "...".
AnsiString ShortDescription(const AnsiString& description);
// The icon path for a catalogue icon name ("png" -> "jpg" everywhere).
AnsiString IconPath(const AnsiString& iconFile);
