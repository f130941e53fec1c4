#pragma once
// The main window and the start-up controller: a chain of timer stages that
// reads the settings, checks the prerequisite and the program's own version,
// obtains the catalogue and builds one item panel per catalogue item. The
// window is frameless and self-drawn: a picture column with the clock on the
// left, the title strip with its four buttons, the header bar, the list and
// an empty bottom strip on the right.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <vector>

#include "catalogue/ServiceClient.h"
#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "net/blocking/BlkAntiFreeze.h"
#include "platform/Clock.h"
#include "platform/Exception.h"
#include "platform/Timer.h"
#include "skin/Buttons.h"
#include "skin/Label.h"
#include "skin/Panel.h"
#include "skin/Picture.h"
#include "skin/ScrollBar.h"
#include "skin/ScrollBox.h"
#include "skin/WindowMover.h"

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

  // The picture column on the left.
  skin::Panel* pnl6;
  skin::Picture* img1;
  skin::Label* lbl3;  // clock
  skin::Label* lbl4;  // date
  skin::Label* lbl5;  // weekday
  skin::Label* Label3;
  skin::Label* Label4;
  skin::LinkButton* btn1;  // the vendor's home page
  // The right-hand area.
  skin::Panel* pnl1;
  skin::Panel* pnl5;              // title strip
  skin::ImageButton* btn5;        // settings
  skin::ImageButton* btn4;        // minimise
  skin::ImageButton* btn3;        // maximise / restore
  skin::ImageButton* btn2;        // close
  skin::Panel* pnl4;              // header bar
  skin::Panel* pnl2;              // list frame
  skin::ScrollBar* mlsknscrlbr1;  // the visible list scroll bar
  skin::ScrollBox* mlsknscrlbx1;  // the list area holding the item panels
  skin::ScrollBar* mlsknscrlbr2;  // the list area's inner bar, kept hidden in pnl4
  skin::Panel* pnl3;              // bottom strip

  std::vector<TForm2*> ItemPanels;
  TForm4* SettingsWindow = nullptr;
  AnsiString DocFile;

  // The catalogue request's client and the version check's (contexts first:
  // they outlive their clients).
  net::TSslContext slcntxt1;
  net::TSslContext slcntxt2;
  net::TSslHttpClient slhtpcl1;
  net::TSslHttpClient slhtpcl2;
  ReplyDocument CatalogueReply{CatalogueReplyCeiling};
  ReplyDocument VersionReply{VersionReplyCeiling};
  // Keeps the windows alive while a blocking download waits (pumps at every
  // wait, not only when idle).
  TBlkAntiFreeze blkntfrz1;

  // The catalogue reply: stored under its reply name, then decoded into
  // CatalogueText and the cache; "获取下载信息失败" when none arrived.
  void slhtpcl1DocBegin();
  void slhtpcl1DocEnd();
  void slhtpcl1RequestDone();
  // The version check's reply: logged, quotes removed, LatestVersion.
  void slhtpcl2DocBegin();
  void slhtpcl2DocEnd();
  void slhtpcl2RequestDone();
  // Whether the version check's request has ended (its wait stops then).
  bool VersionRequestDone = false;

  // The extended window style asked for at creation (CreateParams).
  unsigned ExStyle = 0;

  void FormCreate();
  void FormShow();
  void tmr3Timer();  // start-up stage
  void tmr2Timer();  // list building
  void tmr4Timer();  // button-state refresher
  // The list from CatalogueItems: one panel per record at 5 + 90 i, the
  // download-folder check, the scroll maxima and the refresher. An error
  // from a panel's show step leaves here and ends the building.
  void BuildList();
  // Sets clock, date and weekday from now, or from the given time.
  void UpdateClock();
  void UpdateClock(const platform::LocalDateTime& now);
  // The two layouts: height 620 and the centred link; or the wide column
  // with the link at 45. Both put the link 30 pixels above the bottom.
  void normaltype();
  void maxtype();

  // Presses that move the window (the background, the picture, the strip).
  void FormMouseDown(QMouseEvent* event);
  void img1MouseDown(QMouseEvent* event);
  void pnl5MouseDown(QMouseEvent* event);

  void btn1Click();  // opens the home page through the shell; result not examined
  void btn2Click();  // closes the window, which ends the program
  // Maximised <-> normal, with the layout and the column picture of the
  // state; an unreadable picture raises after the state has changed.
  void btn3Click();
  void btn4Click();  // minimises the application's windows
  void btn5Click();  // opens the settings window

  // One wheel notch: the visible bar moves by 90, the list follows.
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  // The visible bar moved: the list's inner bar takes its position.
  void mlsknscrlbr1Change();

  // The size limits the system proposes for the window, in its terms.
  struct MinMaxInfo {
    QPoint ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
  };
  // Maximised size := screen width x work-area height; the rest stays.
  // Returns 0 (the message's result).
  int WMGetMinMaxInfo(MinMaxInfo& info);
  // Sets ExStyle to exactly WS_EX_COMPOSITED.
  void CreateParams();

  bool Maximized() const { return maximized_; }
  // The vendor's home page address that btn1 opens.
  static AnsiString HomepageAddress();

  // Creates the settings window on first use, then shows it on top (not modal).
  void ShowSubForm(TForm4*& window);
  // Places a panel in the list area at (25, top) and shows it; its FormShow
  // runs here, so its failure reaches the caller.
  void ShowSubForm1(TForm2*& panel, int top);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Lays the aligned widgets out in the current size (alignment rules).
  void Relayout();
  void SetMaximizedState(bool maximized);
  void MoveWindow(QMouseEvent* event);

  bool shown_ = false;
  bool maximized_ = false;
  QRect normalGeometry_;
  int wheelRest_ = 0;  // wheel travel not yet worth a notch
  skin::WindowMover* mover_;
};

// The description as the panel shows it: its first 22 characters and "...".
AnsiString ShortDescription(const AnsiString& description);
// The icon path for a catalogue icon name ("png" -> "jpg" everywhere).
AnsiString IconPath(const AnsiString& iconFile);

// The main window while it exists (panels reach its settings window
// through it), else nullptr.
TLoginForm* MainWindow();
