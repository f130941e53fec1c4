#include "update/Unit1.h"

#include "platform/CodePage.h"
#include "platform/QtText.h"
#include "platform/Screen.h"
#include "skin/Style.h"

TForm1::TForm1(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      Frame(new skin::FormFrame(this)),
      mlsknclblnclbl1(Frame->StatusLabel()) {
  const QString caption = platform::ToQString(platform::AnsiText("安装检测程序"));
  setWindowTitle(caption);
  setFixedSize(442, 43);
  setFont(skin::FontPt(skin::Tahoma(), 8));
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  move((screen.width - width()) / 2, (screen.height - height()) / 2);
  mlsknclblnclbl1->setFont(skin::FontPt(skin::Tahoma(), 8));
  mlsknclblnclbl1->setGeometry(16, 16, width() - 32, 16);
  mlsknclblnclbl1->setText(caption);
  tmr1.SetEnabled(false);
  tmr1.SetInterval(1000);
}

void TForm1::showmessage1(const AnsiString& text) { mlsknclblnclbl1->setText(platform::ToQString(text)); }

AnsiString TForm1::StatusText() const { return platform::FromQString(mlsknclblnclbl1->text()); }

void TForm1::FormShow() {}
void TForm1::tmr1Timer() {}
void TForm1::checksys() {}
void TForm1::DownLoadDoNet() {}
void TForm1::DownLoadAutoUpdate() {}
void TForm1::blkhtp2WorkBegin(int64_t) {}
void TForm1::blkhtp2Work(int64_t) {}
