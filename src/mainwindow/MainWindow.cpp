#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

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

MainWindow::MainWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), mover_(new skin::WindowMover(this)) {
  CreateParams();
  setWindowTitle(platform::ToQString(AnsiText("用户登录")));
  setFont(skin::Font(skin::Tahoma(), 12));
  skin::SetColours(this, skin::colour::Window, skin::colour::Text);
  setAutoFillBackground(true);
  resize(1019, 621);
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  move((screen.width - width()) / 2, (screen.height - height()) / 2);

  pictureColumn = new skin::Panel(this, skin::colour::Accent);
  pictureColumn->resize(171, height());
  columnPicture = new skin::Picture(pictureColumn);
  columnPicture->SetImage(skin::BuiltInColumnPicture());
  columnPicture->OnMouseDown = [this](QMouseEvent* event) { ColumnPictureMouseDown(event); };
  const QString yaHei = skin::YaHei();
  clockLabel = new skin::Label(pictureColumn, skin::Font(yaHei, 53), Qt::white, QStringLiteral("00:00"));
  clockLabel->setGeometry(17, 48, 137, 68);
  dateLabel = new skin::Label(pictureColumn, skin::Font(yaHei, 17), Qt::white,
                              platform::ToQString(AnsiText("10月10日")));
  dateLabel->setGeometry(16, 112, 74, 23);
  weekdayLabel = new skin::Label(pictureColumn, skin::Font(yaHei, 17), Qt::white,
                                 platform::ToQString(AnsiText("星期二")));
  weekdayLabel->setGeometry(107, 112, 51, 23);
  greetingLabel =
      new skin::Label(pictureColumn, skin::Font(yaHei, 40), Qt::white, platform::ToQString(AnsiText("你好")));
  greetingLabel->setGeometry(16, 208, 80, 52);
  welcomeLabel = new skin::Label(pictureColumn, skin::Font(yaHei, 20), Qt::white,
                                 platform::ToQString(AnsiText("欢迎光临")));
  welcomeLabel->setGeometry(48, 288, 80, 27);
  homepageLink =
      new skin::LinkButton(pictureColumn, skin::Font(skin::Tahoma(), 12), skin::colour::LinkIdle, Qt::white);
  homepageLink->setText(
      platform::ToQString("Orvane" + AnsiText("科技") + " (" + deployment::HomepageHost() + "/)"));
  homepageLink->setGeometry(2, 580, 113, 14);
  homepageLink->OnClick = [this] { OpenHomepage(); };

  rightArea = new skin::Panel(this, skin::colour::Surface);
  titleStrip = new skin::Panel(rightArea, skin::colour::Window);
  titleStrip->OnMouseDown = [this](QMouseEvent* event) { TitleStripMouseDown(event); };
  const AnsiString res = WorkingDir() + "\\Res\\";
  auto imageButton = [&](const char* picture, void (MainWindow::*click)()) {
    auto* button = new skin::ImageButton(titleStrip);
    button->resize(27, 27);
    button->LoadPicture(QString::fromStdString(platform::ToHostPath(res + picture)));
    button->OnClick = [this, click] { (this->*click)(); };
    return button;
  };
  settingsButton = imageButton("set.png", &MainWindow::OpenSettings);
  minimiseButton = imageButton("min.png", &MainWindow::MinimiseClicked);
  maximiseButton = imageButton("max.png", &MainWindow::ToggleMaximised);
  closeButton = imageButton("close.png", &MainWindow::CloseClicked);
  closeButton->SetStateFills(skin::colour::Danger, skin::colour::DangerDown);
  headerBar = new skin::Panel(rightArea, skin::colour::Window);
  listFrame = new skin::Panel(rightArea, skin::colour::Window);
  listScrollBar = new skin::ScrollBar(listFrame);
  listScrollBar->SetRange(0, 50);
  listScrollBar->SetSmallChange(10);
  listScrollBar->SetLargeChange(90);
  listScrollBar->OnChange = [this] { ListScrollBarChanged(); };
  listBox = new skin::ScrollBox(listFrame, skin::colour::Window);
  innerScrollBar = listBox->VertScrollBar();
  auto* innerBarHolder = new QWidget(headerBar);
  innerBarHolder->hide();
  innerScrollBar->setParent(innerBarHolder);
  bottomStrip = new skin::Panel(rightArea, skin::colour::Window);
  Relayout();
  // The wheel scrolls the list wherever the mouse is over the window.
  qApp->installEventFilter(this);

  clockTimer.SetInterval(1000);
  clockTimer.OnTimer = [this] { UpdateClock(); };
  listTimer.SetEnabled(false);
  listTimer.SetInterval(200);
  listTimer.OnTimer = [this] { BuildListWhenReady(); };
  startupTimer.SetEnabled(false);
  startupTimer.SetInterval(100);
  startupTimer.OnTimer = [this] { RunStartupStage(); };
  refreshTimer.SetEnabled(false);
  refreshTimer.SetInterval(1000);
  refreshTimer.OnTimer = [this] { RefreshPanelButtons(); };

  UseApplicationAntiFreeze();
  FormCreate();
}

MainWindow::~MainWindow() = default;

void MainWindow::RefreshPanelButtons() { RefreshButtons(itemPanels, downloadActivity); }

void MainWindow::CreateParams() { ExStyle = skin::WS_EX_COMPOSITED; }

void MainWindow::FormCreate() {
  UpdateClock();
  platform::SetUnhandledErrorHandler(ReportUnhandledError);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  platform::Quit();
}

void MainWindow::FormShow() {
  ApplyNormalLayout();
  settings.Load();
  startupTimer.SetEnabled(true);
}

void MainWindow::Relayout() {
  const int w = width(), h = height();
  pictureColumn->setGeometry(0, 0, pictureColumn->width(), h);
  columnPicture->setGeometry(pictureColumn->rect());
  rightArea->setGeometry(pictureColumn->width(), 0, std::max(0, w - pictureColumn->width()), h);
  const int right = rightArea->width();
  titleStrip->setGeometry(0, 0, right, 27);
  closeButton->move(right - 27, 0);
  maximiseButton->move(right - 54, 0);
  minimiseButton->move(right - 81, 0);
  settingsButton->move(right - 108, 0);
  headerBar->setGeometry(0, 27, right, 45);
  bottomStrip->setGeometry(0, rightArea->height() - 48, right, 48);
  listFrame->setGeometry(0, 72, right, std::max(0, rightArea->height() - 72 - 48));
  listScrollBar->setGeometry(listFrame->width() - 10, 0, 10, listFrame->height());
  listBox->setGeometry(0, 0, std::max(0, listFrame->width() - 10), listFrame->height());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void MainWindow::ApplyNormalLayout() {
  resize(width(), 620);
  pictureColumn->resize(171, pictureColumn->height());
  Relayout();
  homepageLink->move(homepageLink->x(), height() - 30);
  // Halves go to the even neighbour.
  homepageLink->move(static_cast<int>(std::nearbyint((pictureColumn->width() - homepageLink->width()) / 2.0)),
                     homepageLink->y());
}

void MainWindow::ApplyMaximisedLayout() {
  pictureColumn->resize(256, 1100);
  Relayout();
  homepageLink->move(homepageLink->x(), height() - 30);
  homepageLink->move(45, homepageLink->y());
}

int MainWindow::WMGetMinMaxInfo(MinMaxInfo& info) {
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  info.ptMaxSize = QPoint(screen.width, screen.workArea.height);
  return 0;
}

void MainWindow::SetMaximizedState(bool maximized) {
  if (maximized == maximized_) return;
  maximized_ = maximized;
  if (!maximized) {
    setGeometry(normalGeometry_);
    return;
  }
  // Without a window manager nobody else would resize the window, so the
  // window takes the size the system would give it.
  normalGeometry_ = geometry();
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  MinMaxInfo info;
  info.ptMaxSize = QPoint(screen.workArea.width, screen.workArea.height);
  info.ptMaxPosition = QPoint(screen.workArea.left, screen.workArea.top);
  info.ptMinTrackSize = QPoint(0, 0);
  info.ptMaxTrackSize = QPoint(screen.width, screen.height);
  WMGetMinMaxInfo(info);
  setGeometry(info.ptMaxPosition.x(), info.ptMaxPosition.y(), info.ptMaxSize.x(), info.ptMaxSize.y());
}

void MainWindow::ToggleMaximised() {
  AnsiString picture;
  if (maximized_) {
    SetMaximizedState(false);
    picture = WorkingDir() + "\\Res\\bjt1.jpg";
    ApplyNormalLayout();
  } else {
    SetMaximizedState(true);
    picture = WorkingDir() + "\\Res\\bjt2.jpg";
    ApplyMaximisedLayout();
  }
  columnPicture->SetImage(skin::LoadJpeg(picture));
  update();
}

void MainWindow::CloseClicked() { close(); }

void MainWindow::MinimiseClicked() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->showMinimized();
}

void MainWindow::OpenSettings() { ShowSettingsWindow(settingsWindow); }

AnsiString MainWindow::HomepageAddress() { return "http://" + deployment::HomepageHost() + "/"; }

void MainWindow::OpenHomepage() {
  platform::ShellExecute("open", HomepageAddress(), "", "", platform::SW_SHOWNORMAL);
}

void MainWindow::MoveWindow(QMouseEvent* event) { mover_->Begin(event); }
void MainWindow::FormMouseDown(QMouseEvent* event) { MoveWindow(event); }
void MainWindow::ColumnPictureMouseDown(QMouseEvent* event) { MoveWindow(event); }
void MainWindow::TitleStripMouseDown(QMouseEvent* event) { MoveWindow(event); }

void MainWindow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  platform::InvokeGuarded([&] { FormMouseDown(event); });
}

void MainWindow::wheelEvent(QWheelEvent* event) {
  event->accept();
  // One notch is 120 units; finer wheels add up to notches.
  wheelRest_ += event->angleDelta().y();
  platform::InvokeGuarded([&] {
    while (wheelRest_ <= -120) {
      wheelRest_ += 120;
      FormMouseWheelDown();
    }
    while (wheelRest_ >= 120) {
      wheelRest_ -= 120;
      FormMouseWheelUp();
    }
  });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || watched == this) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  wheelEvent(static_cast<QWheelEvent*>(event));
  return true;
}

void MainWindow::FormMouseWheelDown() { listScrollBar->SetPosition(listScrollBar->Position() + 90); }
void MainWindow::FormMouseWheelUp() { listScrollBar->SetPosition(listScrollBar->Position() - 90); }
void MainWindow::ListScrollBarChanged() { innerScrollBar->SetPosition(listScrollBar->Position()); }

void MainWindow::UpdateClock() { UpdateClock(platform::Now()); }

void MainWindow::UpdateClock(const platform::LocalDateTime& now) {
  char clock[16], date[16];
  std::snprintf(clock, sizeof clock, "%02d%c%02d", now.hour, platform::TimeSeparator(), now.minute);
  std::snprintf(date, sizeof date, "%02d", now.month);
  std::string day = std::to_string(now.day);
  if (day.size() < 2) day.insert(day.begin(), '0');
  clockLabel->setText(QString::fromLatin1(clock));
  dateLabel->setText(platform::ToQString(date + AnsiText("月") + day + AnsiText("日")));
  weekdayLabel->setText(platform::ToQString(platform::WeekdayShortName(now)));
}

void MainWindow::RunStartupStage() {
  startupTimer.SetEnabled(false);

  if (!IsNetFramework45Installed()) RunPrerequisiteWindow(PrerequisiteJob::InstallRuntime, settings);

  if (versionCheck.Run())
    RunUpdateHandOff(settings, versionCheck.CurrentVersion(), versionCheck.LatestVersion(),
                     [this] { close(); });

  if (settings.MarkToday()) {
    catalogueRequest.Start();
  } else {
    try {
      catalogue.Text = UnscrambleText(ReadCacheLine());
    } catch (...) {
      catalogueRequest.Start();
    }
  }

  listTimer.SetEnabled(true);
}

AnsiString ShortDescription(const AnsiString& description) {
  std::u16string wide = platform::AnsiToUtf16(description);
  if (wide.size() > 22) wide.resize(22);
  return platform::Utf16ToAnsi(wide) + "...";
}

AnsiString IconPath(const AnsiString& iconFile) {
  AnsiString name = iconFile;
  for (size_t pos = 0; (pos = name.find("png", pos)) != AnsiString::npos; pos += 3)
    name.replace(pos, 3, "jpg");
  return IconFolder() + "\\" + name;
}

void MainWindow::BuildListWhenReady() {
  if (catalogue.Text.empty()) return;
  listTimer.SetEnabled(false);

  ReadCatalogue(catalogue);
  BuildList();
}

void MainWindow::BuildList() {
  const size_t n = catalogue.Items.size();

  int top = 5;
  itemPanels.clear();
  for (size_t i = 0; i < n; ++i) {
    CatalogueItem* record = catalogue.Items[i].get();
    ItemPanel* panel = new ItemPanel(settings, downloadActivity);
    ItemPanel::SetCaption(panel->nameLabel, record->SoftName);
    panel->ItemKey = record->SoftKey;
    ItemPanel::SetCaption(panel->versionLabel, record->SoftVersion);
    panel->BaseUrl = record->SoftBaseUrl;
    ItemPanel::SetCaption(panel->progressLabel, "0/0");
    ItemPanel::SetHint(panel->iconPicture, IconPath(record->IconFile));
    panel->versionTimer.SetInterval(static_cast<uint32_t>(10 * i + 10));
    panel->OnSettingsWindowOpened = [this](SettingsWindow* window) { settingsWindow = window; };
    panel->resize(panel->width(), 78);
    ItemPanel::SetCaption(panel->descriptionLabel, ShortDescription(record->Description));
    ItemPanel::SetHint(panel->descriptionLabel, record->Description);
    panel->Record = record;
    itemPanels.push_back(panel);
    PlaceItemPanel(panel, top);
    top += 90;
    platform::ProcessMessages();
  }

  if (!EnsureFolder(settings.DownloadRoot)) {
    ShowMessage(AnsiText("用于保存文件的目录不存在，请先设置该目录。"));
    ShowSettingsWindow(settingsWindow);
  }

  listScrollBar->SetMax(top);
  innerScrollBar->SetMax(top);
  refreshTimer.SetEnabled(true);
}

void MainWindow::ShowSettingsWindow(SettingsWindow*& window) {
  if (!window) window = new SettingsWindow(settings, this);
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window->show();
}

void MainWindow::PlaceItemPanel(ItemPanel*& panel, int top) {
  if (!panel) panel = new ItemPanel(settings, downloadActivity);
  panel->setParent(listBox);
  panel->move(25, top);
  panel->show();
  panel->FormShow();
}
