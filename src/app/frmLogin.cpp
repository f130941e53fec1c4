/*
 * Main window and start-up controller. The constructor builds the frameless layout, wires the
 * timers and the two HTTP clients, and ends with FormCreate. The first show runs FormShow, which
 * enables tmr3. tmr3 runs once: it checks the prerequisite and the version, loads the catalogue
 * text, then enables tmr2. tmr2 polls until that text exists, builds one panel per catalogue item
 * and enables tmr4, which refreshes their buttons every second. Wheel input anywhere in the window
 * becomes whole notches that move the visible bar, and the list's hidden inner bar copies its
 * position.
 */
#include "app/frmLogin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Common.h"
#include "app/Deployment.h"
#include "catalogue/Acquisition.h"
#include "catalogue/CatalogueCache.h"
#include "catalogue/sysobj3.h"
#include "panels/Refresher.h"
#include "panels/Unit2.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageLoop.h"
#include "platform/Paths.h"
#include "platform/QtText.h"
#include "platform/Screen.h"
#include "platform/Shell.h"
#include "settings/Unit4.h"
#include "skin/Pictures.h"
#include "skin/Style.h"
#include "update/Prerequisite.h"
#include "update/VersionCheck.h"

using platform::AnsiText;

namespace {
// Set by the constructor; the destructor clears it only while it still points at that window, so
// destroying an older window never clears a newer one's entry.
TLoginForm* mainWindow = nullptr;
}  // namespace

TLoginForm* MainWindow() { return mainWindow; }

TLoginForm::TLoginForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), mover_(new skin::WindowMover(this)) {
  mainWindow = this;
  CreateParams();
  setWindowTitle(platform::ToQString(AnsiText("用户登录")));
  setFont(skin::Font(skin::Tahoma(), 12));
  skin::SetColours(this, skin::colour::Window, skin::colour::Text);
  setAutoFillBackground(true);
  resize(1019, 621);
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  // Centres the window; for a 1920x1080 screen, (1920-1019)/2 = 450 and (1080-621)/2 = 229 with
  // integer division.
  move((screen.width - width()) / 2, (screen.height - height()) / 2);

  pnl6 = new skin::Panel(this, skin::colour::Accent);
  pnl6->resize(171, height());
  img1 = new skin::Picture(pnl6);
  img1->SetImage(skin::BuiltInColumnPicture());
  img1->OnMouseDown = [this](QMouseEvent* event) { img1MouseDown(event); };
  const QString yaHei = skin::YaHei();
  lbl3 = new skin::Label(pnl6, skin::Font(yaHei, 53), Qt::white, QStringLiteral("00:00"));
  lbl3->setGeometry(17, 48, 137, 68);
  lbl4 = new skin::Label(pnl6, skin::Font(yaHei, 17), Qt::white, platform::ToQString(AnsiText("10月10日")));
  lbl4->setGeometry(16, 112, 74, 23);
  lbl5 = new skin::Label(pnl6, skin::Font(yaHei, 17), Qt::white, platform::ToQString(AnsiText("星期二")));
  lbl5->setGeometry(107, 112, 51, 23);
  Label3 = new skin::Label(pnl6, skin::Font(yaHei, 40), Qt::white, platform::ToQString(AnsiText("你好")));
  Label3->setGeometry(16, 208, 80, 52);
  Label4 = new skin::Label(pnl6, skin::Font(yaHei, 20), Qt::white, platform::ToQString(AnsiText("欢迎光临")));
  Label4->setGeometry(48, 288, 80, 27);
  btn1 = new skin::LinkButton(pnl6, skin::Font(skin::Tahoma(), 12), skin::colour::LinkIdle, Qt::white);
  btn1->setText(platform::ToQString("Orvane" + AnsiText("科技") + " (" + deployment::HomepageHost() + "/)"));
  btn1->setGeometry(2, 580, 113, 14);
  btn1->OnClick = [this] { btn1Click(); };

  pnl1 = new skin::Panel(this, skin::colour::Surface);
  pnl5 = new skin::Panel(pnl1, skin::colour::Window);
  pnl5->OnMouseDown = [this](QMouseEvent* event) { pnl5MouseDown(event); };
  const AnsiString res = WorkingDir() + "\\Res\\";
  // Each button is 27x27 in the title strip, with its picture from Res under the working
  // directory. The click handler captures the member pointer by value, so it stays valid after the
  // constructor returns.
  auto imageButton = [&](const char* picture, void (TLoginForm::*click)()) {
    auto* button = new skin::ImageButton(pnl5);
    button->resize(27, 27);
    button->LoadPicture(QString::fromStdString(platform::ToHostPath(res + picture)));
    button->OnClick = [this, click] { (this->*click)(); };
    return button;
  };
  btn5 = imageButton("set.png", &TLoginForm::btn5Click);
  btn4 = imageButton("min.png", &TLoginForm::btn4Click);
  btn3 = imageButton("max.png", &TLoginForm::btn3Click);
  btn2 = imageButton("close.png", &TLoginForm::btn2Click);
  btn2->SetStateFills(skin::colour::Danger, skin::colour::DangerDown);
  pnl4 = new skin::Panel(pnl1, skin::colour::Window);
  pnl2 = new skin::Panel(pnl1, skin::colour::Window);
  // The range 0..50 is only a start; BuildList raises the maximum to the list's full height.
  mlsknscrlbr1 = new skin::ScrollBar(pnl2);
  mlsknscrlbr1->SetRange(0, 50);
  mlsknscrlbr1->SetSmallChange(10);
  mlsknscrlbr1->SetLargeChange(90);
  mlsknscrlbr1->OnChange = [this] { mlsknscrlbr1Change(); };
  mlsknscrlbx1 = new skin::ScrollBox(pnl2, skin::colour::Window);
  mlsknscrlbr2 = mlsknscrlbx1->VertScrollBar();
  auto* innerBarHolder = new QWidget(pnl4);
  innerBarHolder->hide();
  // The scroll box's own bar is moved into a hidden holder, so only mlsknscrlbr1 is visible;
  // mlsknscrlbr1Change keeps the two in step.
  mlsknscrlbr2->setParent(innerBarHolder);
  pnl3 = new skin::Panel(pnl1, skin::colour::Window);
  // Relayout touches every aligned widget, so it can run only after all of them exist.
  Relayout();
  // The wheel scrolls the list wherever the mouse is over the window.
  qApp->installEventFilter(this);

  tmr1.SetInterval(1000);
  tmr1.OnTimer = [this] { UpdateClock(); };
  // tmr2, tmr3 and tmr4 start disabled; the chain begins when FormShow enables tmr3.
  tmr2.SetEnabled(false);
  tmr2.SetInterval(200);
  tmr2.OnTimer = [this] { tmr2Timer(); };
  tmr3.SetEnabled(false);
  tmr3.SetInterval(100);
  tmr3.OnTimer = [this] { tmr3Timer(); };
  tmr4.SetEnabled(false);
  tmr4.SetInterval(1000);
  tmr4.OnTimer = [this] { tmr4Timer(); };

  blkntfrz1.OnlyWhenIdle = false;
  slhtpcl1.Name = "slhtpcl1";
  ConfigureServiceClient(slhtpcl1, slcntxt1);
  slhtpcl1.OnDocBegin = [this](net::THttpClient*) { slhtpcl1DocBegin(); };
  slhtpcl1.OnDocEnd = [this](net::THttpClient*) { slhtpcl1DocEnd(); };
  slhtpcl1.OnRequestDone = [this](net::THttpClient*, net::THttpRequest, uint16_t) { slhtpcl1RequestDone(); };
  slhtpcl2.Name = "slhtpcl2";
  ConfigureServiceClient(slhtpcl2, slcntxt2);
  slhtpcl2.OnDocBegin = [this](net::THttpClient*) { slhtpcl2DocBegin(); };
  slhtpcl2.OnDocEnd = [this](net::THttpClient*) { slhtpcl2DocEnd(); };
  slhtpcl2.OnRequestDone = [this](net::THttpClient*, net::THttpRequest, uint16_t) { slhtpcl2RequestDone(); };

  // Runs last: fills the clock labels once and installs the unhandled-error handler.
  FormCreate();
}

TLoginForm::~TLoginForm() {
  if (mainWindow == this) mainWindow = nullptr;
}

void TLoginForm::tmr4Timer() { RefreshButtons(ItemPanels); }

void TLoginForm::CreateParams() { ExStyle = skin::WS_EX_COMPOSITED; }

void TLoginForm::FormCreate() {
  UpdateClock();
  platform::SetUnhandledErrorHandler(ReportUnhandledError);
}

void TLoginForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // FormShow runs on the first show only, so showing again after minimising does not restart the
  // start-up chain.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TLoginForm::closeEvent(QCloseEvent* event) {
  event->accept();
  // Closing the main window quits the message loop and so ends the program.
  platform::Quit();
}

void TLoginForm::FormShow() {
  // Order matters: layout first, then the settings file, then the start-up timer that depends on
  // those settings.
  normaltype();
  ReadFileName();
  tmr3.SetEnabled(true);
}

void TLoginForm::Relayout() {
  const int w = width(), h = height();
  pnl6->setGeometry(0, 0, pnl6->width(), h);
  img1->setGeometry(pnl6->rect());
  // Example at width 1019 and height 620: pnl1 is 848 wide, and the buttons sit at x 821, 794, 767
  // and 740. max() keeps the width at zero when the window is narrower than the column.
  pnl1->setGeometry(pnl6->width(), 0, std::max(0, w - pnl6->width()), h);
  const int right = pnl1->width();
  pnl5->setGeometry(0, 0, right, 27);
  btn2->move(right - 27, 0);
  btn3->move(right - 54, 0);
  btn4->move(right - 81, 0);
  btn5->move(right - 108, 0);
  pnl4->setGeometry(0, 27, right, 45);
  pnl3->setGeometry(0, pnl1->height() - 48, right, 48);
  // The list takes the height between the header's bottom edge (72) and the 48-pixel bottom strip;
  // at height 620 that is 500.
  pnl2->setGeometry(0, 72, right, std::max(0, pnl1->height() - 72 - 48));
  mlsknscrlbr1->setGeometry(pnl2->width() - 10, 0, 10, pnl2->height());
  mlsknscrlbx1->setGeometry(0, 0, std::max(0, pnl2->width() - 10), pnl2->height());
}

void TLoginForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TLoginForm::normaltype() {
  resize(width(), 620);
  pnl6->resize(171, pnl6->height());
  Relayout();
  btn1->move(btn1->x(), height() - 30);
  // Halves go to the even neighbour.
  btn1->move(static_cast<int>(std::nearbyint((pnl6->width() - btn1->width()) / 2.0)), btn1->y());
}

void TLoginForm::maxtype() {
  // Only the width of 256 takes effect: Relayout sets the column's height back to the window's
  // height.
  pnl6->resize(256, 1100);
  Relayout();
  btn1->move(btn1->x(), height() - 30);
  btn1->move(45, btn1->y());
}

int TLoginForm::WMGetMinMaxInfo(MinMaxInfo& info) {
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  info.ptMaxSize = QPoint(screen.width, screen.workArea.height);
  return 0;
}

void TLoginForm::SetMaximizedState(bool maximized) {
  // Returns when nothing changes, so a second maximise cannot overwrite the saved normal geometry
  // with the maximised one.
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
  // The hook replaces the proposed size with screen width by work-area height and keeps the
  // work-area origin. Example: screen 1920x1080 with work area 1920x1040 at (0,0) gives 1920x1040
  // at (0,0).
  WMGetMinMaxInfo(info);
  setGeometry(info.ptMaxPosition.x(), info.ptMaxPosition.y(), info.ptMaxSize.x(), info.ptMaxSize.y());
}

void TLoginForm::btn3Click() {
  AnsiString picture;
  if (maximized_) {
    SetMaximizedState(false);
    picture = WorkingDir() + "\\Res\\bjt1.jpg";
    normaltype();
  } else {
    SetMaximizedState(true);
    picture = WorkingDir() + "\\Res\\bjt2.jpg";
    maxtype();
  }
  img1->SetImage(skin::LoadJpeg(picture));
  update();
}

void TLoginForm::btn2Click() { close(); }

void TLoginForm::btn4Click() {
  // Minimises every visible top-level window, including this one and the settings window.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) window->showMinimized();
}

void TLoginForm::btn5Click() { ShowSubForm(SettingsWindow); }

AnsiString TLoginForm::HomepageAddress() { return "http://" + deployment::HomepageHost() + "/"; }

void TLoginForm::btn1Click() {
  platform::ShellExecute("open", HomepageAddress(), "", "", platform::SW_SHOWNORMAL);
}

// All three press handlers start the same window drag.
void TLoginForm::MoveWindow(QMouseEvent* event) { mover_->Begin(event); }
void TLoginForm::FormMouseDown(QMouseEvent* event) { MoveWindow(event); }
void TLoginForm::img1MouseDown(QMouseEvent* event) { MoveWindow(event); }
void TLoginForm::pnl5MouseDown(QMouseEvent* event) { MoveWindow(event); }

void TLoginForm::mousePressEvent(QMouseEvent* event) {
  event->accept();
  platform::InvokeGuarded([&] { FormMouseDown(event); });
}

void TLoginForm::wheelEvent(QWheelEvent* event) {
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

bool TLoginForm::eventFilter(QObject* watched, QEvent* event) {
  // Returns false for any non-wheel event and for wheel events already aimed at this window. Wheel
  // events on widgets inside this window are handled here and consumed, so the scroll box never
  // scrolls on its own.
  if (event->type() != QEvent::Wheel || watched == this) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return false;
  wheelEvent(static_cast<QWheelEvent*>(event));
  return true;
}

// 90 per notch, the same as the bar's large change.
void TLoginForm::FormMouseWheelDown() { mlsknscrlbr1->SetPosition(mlsknscrlbr1->Position() + 90); }
void TLoginForm::FormMouseWheelUp() { mlsknscrlbr1->SetPosition(mlsknscrlbr1->Position() - 90); }
void TLoginForm::mlsknscrlbr1Change() { mlsknscrlbr2->SetPosition(mlsknscrlbr1->Position()); }

void TLoginForm::UpdateClock() { UpdateClock(platform::Now()); }

void TLoginForm::UpdateClock(const platform::LocalDateTime& now) {
  char clock[16], date[16];
  // Example: 9:05 gives "09" + separator + "05". The month is padded by %02d and the day by hand,
  // so March 7 shows as "03月07日".
  std::snprintf(clock, sizeof clock, "%02d%c%02d", now.hour, platform::TimeSeparator(), now.minute);
  std::snprintf(date, sizeof date, "%02d", now.month);
  std::string day = std::to_string(now.day);
  if (day.size() < 2) day.insert(day.begin(), '0');
  lbl3->setText(QString::fromLatin1(clock));
  lbl4->setText(platform::ToQString(date + AnsiText("月") + day + AnsiText("日")));
  lbl5->setText(platform::ToQString(platform::WeekdayShortName(now)));
}

void TLoginForm::tmr3Timer() {
  // Disabled first so this 100 ms timer performs the stage only once.
  tmr3.SetEnabled(false);

  if (!IsNetFramework45Installed()) RunPrerequisiteWindow(0);

  // A newer version hands off to the update before the catalogue is loaded.
  if (CheckVersion(*this)) RunUpdateHandOff(*this);

  // When CheckToday holds, the catalogue is fetched. Otherwise it comes from the cache, and any
  // error while reading or unscrambling the cache falls back to a fetch.
  if (CheckToday()) {
    GetSysObjFormUrl(*this);
  } else {
    try {
      AppState().CatalogueText = UnscrambleText(ReadCacheLine());
    } catch (...) {
      GetSysObjFormUrl(*this);
    }
  }

  // tmr2 now polls until CatalogueText is filled.
  tmr2.SetEnabled(true);
}

AnsiString ShortDescription(const AnsiString& description) {
  std::u16string wide = platform::AnsiToUtf16(description);
  // Cuts after 22 UTF-16 code units. "..." is appended even to shorter text, so 10 characters
  // become those 10 plus "...".
  if (wide.size() > 22) wide.resize(22);
  return platform::Utf16ToAnsi(wide) + "...";
}

AnsiString IconPath(const AnsiString& iconFile) {
  AnsiString name = iconFile;
  // Replaces every "png", not only the extension; pos += 3 steps past each replacement. Example:
  // "app.png" becomes WorkingDir()\Res\icon\app.jpg.
  for (size_t pos = 0; (pos = name.find("png", pos)) != AnsiString::npos; pos += 3)
    name.replace(pos, 3, "jpg");
  return WorkingDir() + "\\Res\\icon\\" + name;
}

void TLoginForm::tmr2Timer() {
  ApplicationState& state = AppState();
  // While the text is empty the timer keeps running. Once text is present the timer is stopped
  // first, so the list is built only once.
  if (state.CatalogueText.empty()) return;
  tmr2.SetEnabled(false);

  state.CatalogueItems = Createobj();
  BuildList();
}

void TLoginForm::BuildList() {
  ApplicationState& state = AppState();
  const size_t n = state.CatalogueItems.size();

  // Panels are 78 high and placed 90 apart, leaving 12-pixel gaps. Three items sit at 5, 95 and
  // 185, and top ends at 275.
  int top = 5;
  ItemPanels.clear();
  for (size_t i = 0; i < n; ++i) {
    sysObject* record = state.CatalogueItems[i].get();
    TForm2* panel = new TForm2();
    TForm2::SetCaption(panel->sysnamec, record->SoftName);
    panel->ItemKey = record->SoftKey;
    TForm2::SetCaption(panel->vision, record->SoftVersion);
    panel->BaseUrl = record->SoftBaseUrl;
    TForm2::SetCaption(panel->Sizes, "0/0");
    TForm2::SetHint(panel->img1, IconPath(record->IconFile));
    // Staggers the panels' timers: item 0 fires every 10 ms, item 3 every 40 ms.
    panel->tmr1.SetInterval(static_cast<uint32_t>(10 * i + 10));
    panel->resize(panel->width(), 78);
    TForm2::SetCaption(panel->describe, ShortDescription(record->Description));
    TForm2::SetHint(panel->describe, record->Description);
    panel->SysObj = record;
    ItemPanels.push_back(panel);
    ShowSubForm1(panel, top);
    top += 90;
    // Events are processed after each panel, so the window stays responsive while a long list is
    // built.
    platform::ProcessMessages();
  }

  // The folder is checked only after all panels exist; if it fails, a message appears and then the
  // settings window opens.
  if (!EnsureFolder(state.DownloadRoot)) {
    ShowMessage(AnsiText("用于保存文件的目录不存在，请先设置该目录。"));
    ShowSubForm(SettingsWindow);
  }

  // Both bars get the final top, 5 + 90 n for n items, as their maximum.
  mlsknscrlbr1->SetMax(top);
  mlsknscrlbr2->SetMax(top);
  tmr4.SetEnabled(true);
}

void TLoginForm::ShowSubForm(TForm4*& window) {
  // Created once with this window as parent and written back through the reference, then reused on
  // later calls.
  if (!window) window = new TForm4(this);
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window->show();
}

void TLoginForm::ShowSubForm1(TForm2*& panel, int top) {
  // A null panel is replaced by a new one, written back through the reference.
  if (!panel) panel = new TForm2();
  panel->setParent(mlsknscrlbx1);
  panel->move(25, top);
  panel->show();
  // The panel's own FormShow runs after Qt has shown it.
  panel->FormShow();
}
