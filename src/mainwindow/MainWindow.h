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

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRequest.h"
#include "core/Settings.h"
#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "panels/DownloadActivity.h"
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
#include "update/VersionCheck.h"

class ItemPanel;
class SettingsWindow;

class MainWindow : public QWidget {
 public:
  MainWindow();
  ~MainWindow() override;

  // Timers of the start-up chain (intervals and initial states as designed).
  platform::Timer clockTimer;    // 1000 ms, clock
  platform::Timer listTimer;     // 200 ms, list building
  platform::Timer startupTimer;  // 100 ms, start-up stage
  platform::Timer refreshTimer;  // 1000 ms, button-state refresher

  // The picture column on the left.
  skin::Panel* pictureColumn;
  skin::Picture* columnPicture;
  skin::Label* clockLabel;    // clock
  skin::Label* dateLabel;     // date
  skin::Label* weekdayLabel;  // weekday
  skin::Label* greetingLabel;
  skin::Label* welcomeLabel;
  skin::LinkButton* homepageLink;  // the vendor's home page
  // The right-hand area.
  skin::Panel* rightArea;
  skin::Panel* titleStrip;            // title strip
  skin::ImageButton* settingsButton;  // settings
  skin::ImageButton* minimiseButton;  // minimise
  skin::ImageButton* maximiseButton;  // maximise / restore
  skin::ImageButton* closeButton;     // close
  skin::Panel* headerBar;             // header bar
  skin::Panel* listFrame;             // list frame
  skin::ScrollBar* listScrollBar;     // the visible list scroll bar
  skin::ScrollBox* listBox;           // the list area holding the item panels
  skin::ScrollBar* innerScrollBar;    // the list area's inner bar, kept hidden in headerBar
  skin::Panel* bottomStrip;           // bottom strip

  // The state the window owns and hands to what needs it: the catalogue,
  // the settings (whose failed load reports the catalogue text) and the
  // list's download flag.
  Catalogue catalogue;
  Settings settings{catalogue.Text};
  DownloadActivity downloadActivity;

  std::vector<ItemPanel*> itemPanels;
  SettingsWindow* settingsWindow = nullptr;
  AnsiString replyFileName;

  // The start-up stage's two requests; both name their reply file in
  // replyFileName.
  CatalogueRequest catalogueRequest{replyFileName, settings, catalogue};
  VersionCheck versionCheck{replyFileName, settings, catalogue.Text};

  // The extended window style asked for at creation (CreateParams).
  unsigned ExStyle = 0;

  void FormCreate();
  void FormShow();
  void RunStartupStage();      // start-up stage
  void BuildListWhenReady();   // list building
  void RefreshPanelButtons();  // button-state refresher
  // The list from the catalogue's items: one panel per record at 5 + 90 i, the
  // download-folder check, the scroll maxima and the refresher. An error
  // from a panel's show step leaves here and ends the building.
  void BuildList();
  // Sets clock, date and weekday from now, or from the given time.
  void UpdateClock();
  void UpdateClock(const platform::LocalDateTime& now);
  // The two layouts: height 620 and the centred link; or the wide column
  // with the link at 45. Both put the link 30 pixels above the bottom.
  void ApplyNormalLayout();
  void ApplyMaximisedLayout();

  // Presses that move the window (the background, the picture, the strip).
  void FormMouseDown(QMouseEvent* event);
  void ColumnPictureMouseDown(QMouseEvent* event);
  void TitleStripMouseDown(QMouseEvent* event);

  void OpenHomepage();  // opens the home page through the shell; result not examined
  void CloseClicked();  // closes the window, which ends the program
  // Maximised <-> normal, with the layout and the column picture of the
  // state; an unreadable picture raises after the state has changed.
  void ToggleMaximised();
  void MinimiseClicked();  // minimises the application's windows
  void OpenSettings();     // opens the settings window

  // One wheel notch: the visible bar moves by 90, the list follows.
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  // The visible bar moved: the list's inner bar takes its position.
  void ListScrollBarChanged();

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
  // The vendor's home page address that homepageLink opens.
  static AnsiString HomepageAddress();

  // Creates the settings window on first use, then shows it on top (not modal).
  void ShowSettingsWindow(SettingsWindow*& window);
  // Places a panel in the list area at (25, top) and shows it; its FormShow
  // runs here, so its failure reaches the caller.
  void PlaceItemPanel(ItemPanel*& panel, int top);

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
