#pragma once
// The main window and the start-up controller: a chain of timer stages that
// reads the settings, checks the prerequisite and the program's own version,
// obtains the catalogue and builds one item panel per catalogue item. The
// window is frameless and self-drawn: a picture column with the clock on the
// left, the title strip with its four buttons, the header bar, the list and
// an empty bottom strip on the right.
#include <QRect>
#include <QWidget>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRequest.h"
#include "core/Settings.h"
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

  // The state the window owns and hands to what needs it.
  Settings& ProgramSettings() { return settings_; }
  Catalogue& ToolCatalogue() { return catalogue_; }
  // The panels of the list, in catalogue order; empty until it is built.
  const std::vector<ItemPanel*>& ItemPanels() const { return itemPanels_; }
  // The settings window the window or one of its panels opened last; null
  // until one was opened.
  SettingsWindow* OpenedSettingsWindow() const { return settingsWindow_; }

  // The timers of the start-up chain. The clock ticks every second; the
  // start-up stage runs once, 100 ms after the first showing; the list is
  // built on the first 200 ms tick that finds a catalogue; the buttons are
  // refreshed every second once the list is there.
  platform::Timer& ClockTimer() { return clockTimer_; }
  platform::Timer& StartupTimer() { return startupTimer_; }
  platform::Timer& ListTimer() { return listTimer_; }
  platform::Timer& RefreshTimer() { return refreshTimer_; }

  // The start-up stage: the runtime prerequisite, the own version check and
  // the update hand-off, then the catalogue from the day's cache or the
  // service; arms the list timer.
  void RunStartupStage();
  // The list timer's tick: once the catalogue has a text, reads its items
  // and builds the list.
  void BuildListWhenReady();
  // The list from the catalogue's items: one panel per item at 5 + 90 i,
  // the download-folder check, the scroll maxima and the refresher. An
  // error from a panel's showing leaves here and ends the building.
  void BuildList();
  // The refresher's tick: the panels' buttons from their downloads' state.
  void RefreshPanelButtons();
  // Sets clock, date and weekday from now, or from the given time.
  void UpdateClock();
  void UpdateClock(const platform::LocalDateTime& now);
  // Maximised <-> normal, with the layout and the column picture of the
  // state; an unreadable picture raises after the state has changed.
  void ToggleMaximised();
  bool IsMaximised() const { return maximised_; }
  // Creates the settings window on first use, then shows it on top (not modal).
  void OpenSettings();

  // The vendor's home page address that the link opens.
  static AnsiString HomepageAddress();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateWidgets();
  // The first showing: the normal layout, the settings loaded, the start-up
  // stage armed.
  void BeginStartup();
  // Lays the aligned widgets out in the current size.
  void Relayout();
  // The two layouts: height 620 and the centred link; or the wide column
  // with the link at 45. Both put the link 30 pixels above the bottom.
  void ApplyNormalLayout();
  void ApplyMaximisedLayout();
  // Maximised, the window takes the screen's width and the work area's
  // height, from the work area's top left corner.
  static QRect MaximisedGeometry();
  void SetMaximisedState(bool maximised);
  // A press on the background, the column picture or the title strip
  // moves the window.
  void BeginWindowMove(QMouseEvent* event);
  void MinimiseAllWindows();
  void OpenHomepage();  // through the shell; the result is not examined
  // One wheel notch: the visible bar moves by 90, the list follows.
  void ScrollListDown();
  void ScrollListUp();
  // The visible bar moved: the list's inner bar takes its position.
  void FollowListScrollBar();
  // Places a panel in the list area at (25, top) and shows it; its showing
  // runs here, so its failure reaches the caller.
  void PlaceItemPanel(ItemPanel* panel, int top);

  // The state the window owns: the catalogue, the settings (whose failed
  // load reports the catalogue text) and the list's download flag.
  Catalogue catalogue_;
  Settings settings_{catalogue_.Text};
  DownloadActivity downloadActivity_;

  platform::Timer clockTimer_;
  platform::Timer listTimer_;
  platform::Timer startupTimer_;
  platform::Timer refreshTimer_;

  // The picture column on the left.
  skin::Panel* pictureColumn_;
  skin::Picture* columnPicture_;
  skin::Label* clockLabel_;
  skin::Label* dateLabel_;
  skin::Label* weekdayLabel_;
  skin::Label* greetingLabel_;
  skin::Label* welcomeLabel_;
  skin::LinkButton* homepageLink_;
  // The right-hand area.
  skin::Panel* rightArea_;
  skin::Panel* titleStrip_;
  skin::ImageButton* settingsButton_;
  skin::ImageButton* minimiseButton_;
  skin::ImageButton* maximiseButton_;  // maximise / restore
  skin::ImageButton* closeButton_;
  skin::Panel* headerBar_;
  skin::Panel* listFrame_;
  skin::ScrollBar* listScrollBar_;   // the visible list scroll bar
  skin::ScrollBox* listBox_;         // the list area holding the item panels
  skin::ScrollBar* innerScrollBar_;  // the list area's own bar, kept hidden in headerBar
  skin::Panel* bottomStrip_;

  std::vector<ItemPanel*> itemPanels_;
  SettingsWindow* settingsWindow_ = nullptr;
  // The start-up stage's two requests; both name their reply file here.
  AnsiString replyFileName_;
  CatalogueRequest catalogueRequest_{replyFileName_, settings_, catalogue_};
  VersionCheck versionCheck_{replyFileName_, settings_, catalogue_.Text};

  bool shown_ = false;
  bool maximised_ = false;
  QRect normalGeometry_;
  int wheelRest_ = 0;  // wheel travel not yet worth a notch
  skin::WindowMover* mover_;
};
