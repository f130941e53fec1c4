/*
 * Builds and runs a frameless main window with a picture column on the left and a scrolling list
 * of item panels on the right. The constructor creates the widgets and timers. The first show
 * starts a timer-driven sequence: the startup stage checks the runtime and updates and asks for
 * the catalogue, the list timer then polls until catalogue text arrives and builds one panel per
 * record, and afterwards a one-second timer refreshes the panel buttons. Wheel events anywhere in
 * the window are routed here and move an outer scroll bar, which in turn drives the list box's
 * hidden scroll bar.
 */
#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "catalogue/CatalogueCache.h"
#include "catalogue/CatalogueReader.h"
#include "core/AntiFreeze.h"
#include "core/Deployment.h"
#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "panels/ItemPanel.h"
#include "panels/Refresher.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/qt/QtText.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Shell.h"
#include "prerequisite/Prerequisite.h"
#include "settings/SettingsWindow.h"
#include "skin/Pictures.h"
#include "skin/Style.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

using platform::AnsiText;

// The startup, list and refresh timers are switched off here and enabled later in sequence; the
// clock is updated once at once, so the labels show the time before the first tick.
MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), mover_(new skin::WindowMover(this)) {
  setWindowTitle(platform::ToQString(AnsiText("用户登录")));
  setFont(skin::Font(skin::Tahoma(), 12));
  skin::SetColours(this, skin::colour::Window, skin::colour::Text);
  setAutoFillBackground(true);
  resize(1019, 621);
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  // Centres the window: on a screen 1920 wide, (1920 - 1019) / 2 puts its left edge at 450.
  move((screen.width - width()) / 2, (screen.height - height()) / 2);
  CreateWidgets();
  Relayout();
  // The wheel scrolls the list wherever the mouse is over the window.
  qApp->installEventFilter(this);

  clockTimer_.SetInterval(1000);
  clockTimer_.OnTimer = [this] { UpdateClock(); };
  listTimer_.SetEnabled(false);
  listTimer_.SetInterval(200);
  listTimer_.OnTimer = [this] { BuildListWhenReady(); };
  startupTimer_.SetEnabled(false);
  startupTimer_.SetInterval(100);
  startupTimer_.OnTimer = [this] { RunStartupStage(); };
  refreshTimer_.SetEnabled(false);
  refreshTimer_.SetInterval(1000);
  refreshTimer_.OnTimer = [this] { RefreshPanelButtons(); };

  UseApplicationAntiFreeze();
  UpdateClock();
  platform::SetUnhandledErrorHandler(ReportUnhandledError);
}

MainWindow::~MainWindow() = default;

// Child widgets get fixed positions here; Relayout later sizes the column, the right area and its
// strips, and places the title buttons.
void MainWindow::CreateWidgets() {
  pictureColumn_ = skin::Named(new skin::Panel(this, skin::colour::Accent), "pictureColumn");
  pictureColumn_->resize(171, height());
  columnPicture_ = skin::Named(new skin::Picture(pictureColumn_), "columnPicture");
  columnPicture_->SetImage(skin::BuiltInColumnPicture());
  columnPicture_->OnMouseDown = [this](QMouseEvent* event) { BeginWindowMove(event); };
  const QString yaHei = skin::YaHei();
  clockLabel_ =
      skin::Named(new skin::Label(pictureColumn_, skin::Font(yaHei, 53), Qt::white, QStringLiteral("00:00")),
                  "clockLabel");
  clockLabel_->setGeometry(17, 48, 137, 68);
  dateLabel_ = skin::Named(new skin::Label(pictureColumn_, skin::Font(yaHei, 17), Qt::white,
                                           platform::ToQString(AnsiText("10月10日"))),
                           "dateLabel");
  dateLabel_->setGeometry(16, 112, 74, 23);
  weekdayLabel_ = skin::Named(new skin::Label(pictureColumn_, skin::Font(yaHei, 17), Qt::white,
                                              platform::ToQString(AnsiText("星期二"))),
                              "weekdayLabel");
  weekdayLabel_->setGeometry(107, 112, 51, 23);
  greetingLabel_ = skin::Named(new skin::Label(pictureColumn_, skin::Font(yaHei, 40), Qt::white,
                                               platform::ToQString(AnsiText("你好"))),
                               "greetingLabel");
  greetingLabel_->setGeometry(16, 208, 80, 52);
  welcomeLabel_ = skin::Named(new skin::Label(pictureColumn_, skin::Font(yaHei, 20), Qt::white,
                                              platform::ToQString(AnsiText("欢迎光临"))),
                              "welcomeLabel");
  welcomeLabel_->setGeometry(48, 288, 80, 27);
  homepageLink_ = skin::Named(
      new skin::LinkButton(pictureColumn_, skin::Font(skin::Tahoma(), 12), skin::colour::LinkIdle, Qt::white),
      "homepageLink");
  homepageLink_->setText(
      platform::ToQString("Orvane" + AnsiText("科技") + " (" + deployment::HomepageHost() + "/)"));
  homepageLink_->setGeometry(2, 580, 113, 14);
  homepageLink_->OnClick = [this] { OpenHomepage(); };

  rightArea_ = skin::Named(new skin::Panel(this, skin::colour::Surface), "rightArea");
  titleStrip_ = skin::Named(new skin::Panel(rightArea_, skin::colour::Window), "titleStrip");
  titleStrip_->OnMouseDown = [this](QMouseEvent* event) { BeginWindowMove(event); };
  const AnsiString res = WorkingDir() + "\\Res\\";
  // Each title button is 27 by 27 and loads its picture from the Res folder under the working
  // directory; Relayout places the four from the right edge leftward.
  auto imageButton = [&](const char* name, const char* picture, std::function<void()> click) {
    auto* button = skin::Named(new skin::ImageButton(titleStrip_), name);
    button->resize(27, 27);
    button->LoadPicture(QString::fromStdString(platform::ToHostPath(res + picture)));
    button->OnClick = std::move(click);
    return button;
  };
  settingsButton_ = imageButton("settingsButton", "set.png", [this] { OpenSettings(); });
  minimiseButton_ = imageButton("minimiseButton", "min.png", [this] { MinimiseAllWindows(); });
  maximiseButton_ = imageButton("maximiseButton", "max.png", [this] { ToggleMaximised(); });
  // Closing the window ends the program.
  closeButton_ = imageButton("closeButton", "close.png", [this] { close(); });
  closeButton_->SetStateFills(skin::colour::Danger, skin::colour::DangerDown);
  headerBar_ = skin::Named(new skin::Panel(rightArea_, skin::colour::Window), "headerBar");
  listFrame_ = skin::Named(new skin::Panel(rightArea_, skin::colour::Window), "listFrame");
  listScrollBar_ = skin::Named(new skin::ScrollBar(listFrame_), "listScrollBar");
  // The range is a start value; BuildList sets the maximum to the total height of the panels. The
  // large change of 90 matches the spacing of one panel.
  listScrollBar_->SetRange(0, 50);
  listScrollBar_->SetSmallChange(10);
  listScrollBar_->SetLargeChange(90);
  listScrollBar_->OnChange = [this] { FollowListScrollBar(); };
  listBox_ = skin::Named(new skin::ScrollBox(listFrame_, skin::colour::Window), "listBox");
  // The list box's own vertical bar is moved into a hidden holder so that it stays out of sight;
  // FollowListScrollBar keeps its position equal to the outer bar's.
  innerScrollBar_ = skin::Named(listBox_->VertScrollBar(), "innerScrollBar");
  auto* innerBarHolder = new QWidget(headerBar_);
  innerBarHolder->hide();
  innerScrollBar_->setParent(innerBarHolder);
  bottomStrip_ = skin::Named(new skin::Panel(rightArea_, skin::colour::Window), "bottomStrip");
}

void MainWindow::RefreshPanelButtons() { RefreshButtons(itemPanels_, downloadActivity_); }

// shown_ makes startup run only on the first show, not again after the window is minimised and
// restored.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    BeginStartup();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  platform::Quit();
}

// Settings are loaded before the startup timer can fire; the stage then runs from the timer at
// least 100 ms later, not inside showEvent.
void MainWindow::BeginStartup() {
  ApplyNormalLayout();
  settings_.Load();
  startupTimer_.SetEnabled(true);
}

// For the 1019 by 620 window: the right area is 848 wide, the title strip takes rows 0 to 26, the
// header 27 to 71, the bottom strip the last 48, and the list frame the 500 rows between; the
// scroll bar takes the frame's right 10 pixels.
void MainWindow::Relayout() {
  const int w = width(), h = height();
  pictureColumn_->setGeometry(0, 0, pictureColumn_->width(), h);
  columnPicture_->setGeometry(pictureColumn_->rect());
  rightArea_->setGeometry(pictureColumn_->width(), 0, std::max(0, w - pictureColumn_->width()), h);
  const int right = rightArea_->width();
  titleStrip_->setGeometry(0, 0, right, 27);
  closeButton_->move(right - 27, 0);
  maximiseButton_->move(right - 54, 0);
  minimiseButton_->move(right - 81, 0);
  settingsButton_->move(right - 108, 0);
  headerBar_->setGeometry(0, 27, right, 45);
  bottomStrip_->setGeometry(0, rightArea_->height() - 48, right, 48);
  listFrame_->setGeometry(0, 72, right, std::max(0, rightArea_->height() - 72 - 48));
  listScrollBar_->setGeometry(listFrame_->width() - 10, 0, 10, listFrame_->height());
  listBox_->setGeometry(0, 0, std::max(0, listFrame_->width() - 10), listFrame_->height());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

// The link sits 30 pixels above the bottom and is centred in the column; with a width gap of 57
// the offset 28.5 rounds to 28 under the default rounding mode.
void MainWindow::ApplyNormalLayout() {
  resize(width(), 620);
  pictureColumn_->resize(171, pictureColumn_->height());
  Relayout();
  homepageLink_->move(homepageLink_->x(), height() - 30);
  // Halves go to the even neighbour.
  homepageLink_->move(
      static_cast<int>(std::nearbyint((pictureColumn_->width() - homepageLink_->width()) / 2.0)),
      homepageLink_->y());
}

// The maximised column is 256 wide and the link is placed at a fixed x of 45 instead of being
// centred.
void MainWindow::ApplyMaximisedLayout() {
  pictureColumn_->resize(256, 1100);
  Relayout();
  homepageLink_->move(homepageLink_->x(), height() - 30);
  homepageLink_->move(45, homepageLink_->y());
}

// Uses the work area's left, top and height but the full screen width.
QRect MainWindow::MaximisedGeometry() {
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  return QRect(screen.workArea.left, screen.workArea.top, screen.width, screen.workArea.height);
}

// Nothing happens when the state is unchanged. The normal geometry is saved before the window is
// enlarged, so restoring returns to the size and place it had.
void MainWindow::SetMaximisedState(bool maximised) {
  if (maximised == maximised_) return;
  maximised_ = maximised;
  if (!maximised) {
    setGeometry(normalGeometry_);
    return;
  }
  // Without a window manager nobody else would resize the window, so the
  // window takes the size the system would give it.
  normalGeometry_ = geometry();
  setGeometry(MaximisedGeometry());
}

// The geometry changes before the layout, because the layout functions read the window's height.
void MainWindow::ToggleMaximised() {
  AnsiString picture;
  if (maximised_) {
    SetMaximisedState(false);
    picture = WorkingDir() + "\\Res\\bjt1.jpg";
    ApplyNormalLayout();
  } else {
    SetMaximisedState(true);
    picture = WorkingDir() + "\\Res\\bjt2.jpg";
    ApplyMaximisedLayout();
  }
  columnPicture_->SetImage(skin::LoadJpeg(picture));
  update();
}

// Minimises every visible top-level widget of the application, the settings window included.
void MainWindow::MinimiseAllWindows() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->showMinimized();
}

// The settings window is made once and reused; it is kept on top of other windows.
void MainWindow::OpenSettings() {
  if (!settingsWindow_) settingsWindow_ = new SettingsWindow(settings_, this);
  settingsWindow_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  settingsWindow_->show();
}

AnsiString MainWindow::HomepageAddress() { return "http://" + deployment::HomepageHost() + "/"; }

void MainWindow::OpenHomepage() {
  platform::ShellExecute("open", HomepageAddress(), "", "", platform::SW_SHOWNORMAL);
}

void MainWindow::BeginWindowMove(QMouseEvent* event) { mover_->Begin(event); }

// Pressing anywhere on the window's own background starts a window move, as the title strip and
// column picture do.
void MainWindow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  platform::InvokeGuarded([&] { BeginWindowMove(event); });
}

// Positive deltas turn the wheel away from the user and scroll up. Two events of 60 add up to one
// ScrollListUp; -250 gives two ScrollListDown and keeps -10 for the next event.
void MainWindow::wheelEvent(QWheelEvent* event) {
  event->accept();
  // One notch is 120 units; finer wheels add up to notches.
  wheelRest_ += event->angleDelta().y();
  platform::InvokeGuarded([&] {
    while (wheelRest_ <= -120) {
      wheelRest_ += 120;
      ScrollListDown();
    }
    while (wheelRest_ >= 120) {
      wheelRest_ -= 120;
      ScrollListUp();
    }
  });
}

// Redirects wheel events for widgets inside this window only; returning true stops delivery to the
// child, so a child scroll area does not scroll as well. Events for the window itself reach
// wheelEvent directly and are not handled twice.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || watched == this) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  wheelEvent(static_cast<QWheelEvent*>(event));
  return true;
}

// The steps of 90 match the spacing between panels, so each notch moves one panel.
void MainWindow::ScrollListDown() { listScrollBar_->SetPosition(listScrollBar_->Position() + 90); }
void MainWindow::ScrollListUp() { listScrollBar_->SetPosition(listScrollBar_->Position() - 90); }
void MainWindow::FollowListScrollBar() { innerScrollBar_->SetPosition(listScrollBar_->Position()); }

void MainWindow::UpdateClock() { UpdateClock(platform::Now()); }

// The clock uses the platform time separator, e.g. 09:05; the month and the day are zero-padded to
// two digits, so day 5 shows as 05.
void MainWindow::UpdateClock(const platform::LocalDateTime& now) {
  char clock[16], date[16];
  std::snprintf(clock, sizeof clock, "%02d%c%02d", now.hour, platform::TimeSeparator(), now.minute);
  std::snprintf(date, sizeof date, "%02d", now.month);
  std::string day = std::to_string(now.day);
  if (day.size() < 2) day.insert(day.begin(), '0');
  clockLabel_->setText(QString::fromLatin1(clock));
  dateLabel_->setText(platform::ToQString(date + AnsiText("月") + day + AnsiText("日")));
  weekdayLabel_->setText(platform::ToQString(platform::WeekdayShortName(now)));
}

// The timer is switched off first so the stage runs once. The runtime check and the update check
// come first, and the update hand-off may close the window. When MarkToday returns true the
// catalogue is requested anew; otherwise the cached line is unscrambled, and any exception falls
// back to the request.
void MainWindow::RunStartupStage() {
  startupTimer_.SetEnabled(false);

  if (!IsNetFramework45Installed()) RunPrerequisiteWindow(PrerequisiteJob::InstallRuntime, settings_);

  if (versionCheck_.Run())
    RunUpdateHandOff(settings_, versionCheck_.CurrentVersion(), versionCheck_.LatestVersion(),
                     [this] { close(); });

  if (settings_.MarkToday()) {
    catalogueRequest_.Start();
  } else {
    try {
      catalogue_.Text = UnscrambleText(ReadCacheLine());
    } catch (...) {
      catalogueRequest_.Start();
    }
  }

  listTimer_.SetEnabled(true);
}

// Empty catalogue text means nothing has arrived yet, so the timer keeps polling every 200 ms. It
// is switched off before building, because BuildList processes messages and the timer could
// otherwise fire again in the middle.
void MainWindow::BuildListWhenReady() {
  if (catalogue_.Text.empty()) return;
  listTimer_.SetEnabled(false);

  ReadCatalogue(catalogue_);
  BuildList();
}

// Panels are stacked 90 apart from top 5, so n panels end at 5 + 90n: three panels set the scroll
// maximum to 275. Their version timers run at 10, 20, 30 ms and so on, and messages are processed
// after each panel so the window keeps responding.
void MainWindow::BuildList() {
  const size_t n = catalogue_.Items.size();

  int top = 5;
  itemPanels_.clear();
  for (size_t i = 0; i < n; ++i) {
    ItemPanel* panel = new ItemPanel(settings_, downloadActivity_);
    panel->ShowRecord(*catalogue_.Items[i]);
    // The panels ask for their versions 10 ms apart.
    panel->VersionTimer().SetInterval(static_cast<uint32_t>(10 * i + 10));
    panel->OnSettingsWindowOpened = [this](SettingsWindow* window) { settingsWindow_ = window; };
    itemPanels_.push_back(panel);
    PlaceItemPanel(panel, top);
    top += 90;
    platform::ProcessMessages();
  }

  if (!EnsureFolder(settings_.DownloadRoot)) {
    ShowMessage(AnsiText("用于保存文件的目录不存在，请先设置该目录。"));
    OpenSettings();
  }

  listScrollBar_->SetMax(top);
  innerScrollBar_->SetMax(top);
  refreshTimer_.SetEnabled(true);
}

// Each panel is placed 25 pixels in, inside the list box, and is shown before ShowItem is called.
void MainWindow::PlaceItemPanel(ItemPanel* panel, int top) {
  panel->setParent(listBox_);
  panel->move(25, top);
  panel->show();
  panel->ShowItem();
}
