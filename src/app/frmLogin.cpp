#include "app/frmLogin.h"

#include <QCloseEvent>
#include <QShowEvent>

#include <cstdio>

#include "app/Common.h"
#include "catalogue/Acquisition.h"
#include "catalogue/CatalogueCache.h"
#include "catalogue/sysobj3.h"
#include "panels/Unit2.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/MessageLoop.h"
#include "platform/QtText.h"
#include "settings/Unit4.h"
#include "update/Prerequisite.h"
#include "update/VersionCheck.h"

using platform::AnsiText;

TLoginForm::TLoginForm() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(platform::ToQString(AnsiText("用户登录")));
  resize(1019, 621);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(248, 248, 255));
  setPalette(pal);
  setAutoFillBackground(true);

  lbl3 = new QLabel(QStringLiteral("00:00"), this);
  lbl3->setGeometry(17, 48, 137, 68);
  lbl4 = new QLabel(this);
  lbl4->setGeometry(16, 112, 74, 23);
  lbl5 = new QLabel(this);
  lbl5->setGeometry(107, 112, 51, 23);
  mlsknscrlbx1 = new QWidget(this);
  mlsknscrlbx1->setGeometry(171, 72, 838, 501);
  mlsknscrlbr1 = new QScrollBar(Qt::Vertical, this);
  mlsknscrlbr1->setGeometry(1009, 72, 10, 501);
  mlsknscrlbr1->setRange(0, 50);
  mlsknscrlbr1->setSingleStep(10);

  tmr1.SetInterval(1000);
  tmr1.OnTimer = [this] { UpdateClock(); };
  tmr2.SetEnabled(false);
  tmr2.SetInterval(200);
  tmr2.OnTimer = [this] { tmr2Timer(); };
  tmr3.SetEnabled(false);
  tmr3.SetInterval(100);
  tmr3.OnTimer = [this] { tmr3Timer(); };
  tmr4.SetEnabled(false);
  tmr4.SetInterval(1000);

  FormCreate();
}

TLoginForm::~TLoginForm() = default;

void TLoginForm::FormCreate() {
  UpdateClock();
  platform::SetUnhandledErrorHandler(ReportUnhandledError);
}

void TLoginForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TLoginForm::closeEvent(QCloseEvent* event) {
  event->accept();
  platform::Quit();
}

void TLoginForm::FormShow() {
  normaltype();
  ReadFileName();
  tmr3.SetEnabled(true);
}

void TLoginForm::normaltype() { resize(width(), 620); }

void TLoginForm::UpdateClock() {
  platform::LocalDateTime now = platform::Now();
  char clock[16], date[16];
  std::snprintf(clock, sizeof clock, "%02d%c%02d", now.hour, platform::TimeSeparator(), now.minute);
  std::snprintf(date, sizeof date, "%02d", now.month);
  std::string day = std::to_string(now.day);
  if (day.size() < 2) day.insert(day.begin(), '0');
  lbl3->setText(QString::fromLatin1(clock));
  lbl4->setText(platform::ToQString(date + AnsiText("月") + day + AnsiText("日")));
  lbl5->setText(platform::ToQString(platform::WeekdayShortName(now)));
}

void TLoginForm::tmr3Timer() {
  tmr3.SetEnabled(false);

  if (!IsNetFramework45Installed()) RunPrerequisiteWindow(0);

  if (CheckVersion(*this)) RunUpdateHandOff(*this);

  if (CheckToday()) {
    GetSysObjFormUrl(*this);
  } else {
    try {
      AppState().CatalogueText = UnscrambleText(ReadCacheLine());
    } catch (...) {
      GetSysObjFormUrl(*this);
    }
  }

  tmr2.SetEnabled(true);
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
  return WorkingDir() + "\\Res\\icon\\" + name;
}

void TLoginForm::tmr2Timer() {
  ApplicationState& state = AppState();
  if (state.CatalogueText.empty()) return;
  tmr2.SetEnabled(false);

  state.CatalogueItems = Createobj();
  const size_t n = state.CatalogueItems.size();

  int top = 5;
  ItemPanels.clear();
  for (size_t i = 0; i < n; ++i) {
    sysObject* record = state.CatalogueItems[i];
    TForm2* panel = new TForm2();
    TForm2::SetCaption(panel->sysnamec, record->SoftName);
    panel->ItemKey = record->SoftKey;
    TForm2::SetCaption(panel->vision, record->SoftVersion);
    panel->BaseUrl = record->SoftBaseUrl;
    TForm2::SetCaption(panel->Sizes, "0/0");
    TForm2::SetHint(panel->img1, IconPath(record->IconFile));
    panel->tmr1.SetInterval(static_cast<uint32_t>(10 * i + 10));
    panel->resize(panel->width(), 78);
    TForm2::SetCaption(panel->describe, ShortDescription(record->Description));
    TForm2::SetHint(panel->describe, record->Description);
    panel->SysObj = record;
    ItemPanels.push_back(panel);
    ShowSubForm1(panel, top);
    top += 90;
    platform::ProcessMessages();
  }

  if (!EnsureFolder(state.DownloadRoot)) {
    ShowMessage(AnsiText("用于保存文件的目录不存在，请先设置该目录。"));
    ShowSubForm(SettingsWindow);
  }

  mlsknscrlbr1->setMaximum(top);
  tmr4.SetEnabled(true);
}

void TLoginForm::ShowSubForm(TForm4*& window) {
  if (!window) window = new TForm4(this);
  window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window->show();
}

void TLoginForm::ShowSubForm1(TForm2*& panel, int top) {
  if (!panel) panel = new TForm2();
  panel->setParent(mlsknscrlbx1);
  panel->move(25, top);
  panel->show();
  panel->FormShow();
}
