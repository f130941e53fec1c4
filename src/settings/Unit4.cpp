/*
 * Builds a fixed-size tool window with a download-folder field, a button to change it and a
 * runtime-check button, and sends its show, close and click notifications to the TForm4 handler
 * methods. Each handler runs inside platform::InvokeGuarded. On close, FormCloseQuery is asked
 * first and FormClose runs only if it left the close allowed.
 */
#include "settings/Unit4.h"

#include <QCloseEvent>
#include <QShowEvent>

#include "platform/CodePage.h"
#include "platform/ErrorHandler.h"
#include "platform/QtText.h"
#include "platform/Screen.h"
#include "skin/Style.h"

namespace {
// Every caption passes through platform::AnsiText before it becomes a QString, so the literal
// captions go through the same conversion as the program's other text.
QString Text(const char* utf8) { return platform::ToQString(platform::AnsiText(utf8)); }
}  // namespace

TForm4::TForm4(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setWindowTitle(Text("设置"));
  setFixedSize(370, 200);
  setFont(skin::FontPt(skin::Tahoma(), 8));
  skin::SetColours(this, skin::colour::Window, skin::colour::Text);
  setAutoFillBackground(true);
  const platform::ScreenMetrics screen = platform::GetScreenMetrics();
  // Centres the window using its fixed 370x200 size; on a 1920x1080 screen it lands at (775, 440).
  move((screen.width - width()) / 2, (screen.height - height()) / 2);

  const QFont labelFont = skin::FontPt(skin::YaHeiLight(), 11);
  const QFont buttonFont = skin::Font(skin::YaHei(), 12);
  mlsknlbl2 = new skin::Label(this, labelFont, skin::colour::Text, Text("下载设置"));
  mlsknlbl2->setGeometry(16, 16, 60, 20);
  mlsknlnln4 = new skin::Line(this, skin::colour::Silver);
  mlsknlnln4->setGeometry(88, 26, 252, 2);
  mlsknlbl1 = new skin::Label(this, labelFont, skin::colour::TextDim, Text("将下载的程序存放到的路径："));
  mlsknlbl1->setGeometry(35, 48, 195, 20);
  mlskndt5 = new skin::Edit(this, skin::Font(skin::YaHei(), 12));
  mlskndt5->setGeometry(35, 72, 256, 26);
  MlSkinButton1 = new skin::Button(this, Text("更改..."));
  MlSkinButton1->setFont(buttonFont);
  MlSkinButton1->setGeometry(297, 72, 49, 27);
  // The lambda captures this; the button is a child of the window and is destroyed with it, so the
  // handler never outlives its target.
  MlSkinButton1->OnClick = [this] { MlSkinButton1Click(); };
  mlsknlbl3 = new skin::Label(this, labelFont, skin::colour::Text, Text(".net4.5检测"));
  mlsknlbl3->setGeometry(18, 112, 77, 20);
  mlsknln1 = new skin::Line(this, skin::colour::Silver);
  mlsknln1->setGeometry(102, 122, 235, 2);
  MlSkinButton2 = new skin::Button(this, Text("手动检测.net4.5是否安装"));
  MlSkinButton2->setFont(buttonFont);
  MlSkinButton2->setGeometry(88, 148, 167, 27);
  MlSkinButton2->OnClick = [this] { MlSkinButton2Click(); };
}

void TForm4::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  platform::InvokeGuarded([this] { FormShow(); });
}

void TForm4::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // canClose starts true and is passed by reference, so FormCloseQuery can clear it to keep the
  // window open.
  platform::InvokeGuarded([&] { FormCloseQuery(canClose); });
  // A cleared flag ignores the event, which leaves the window open, and FormClose is not called.
  if (!canClose) {
    event->ignore();
    return;
  }
  platform::InvokeGuarded([this] { FormClose(); });
  event->accept();  // closing hides the window; it lives on
}

void TForm4::FormShow() {}
void TForm4::MlSkinButton1Click() {}
void TForm4::MlSkinButton2Click() {}
void TForm4::FormCloseQuery(bool&) {}
void TForm4::FormClose() {}
