/*
 * An item panel with the same layout, card painting and hover highlight as ItemPanel, but with its
 * widgets, timer and TLS HTTP client kept as public fields. The constructor wires tmr1 and the
 * client's document and request events to the panel's own handler methods. FormShow sets the
 * waiting caption, loads the icon from img1's hint and arms tmr1, whose handler carries the
 * version query. Text passes between ANSI and QString through the static caption and hint helpers.
 */
#include "panels/Unit2.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/CodePage.h"
#include "platform/QtText.h"
#include "skin/Pictures.h"
#include "skin/Style.h"

using platform::AnsiText;

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
  // ExStyle is set before any child widget is created.
  CreateParams();
  resize(762, 78);
  const QString yaHei = skin::YaHei();
  img1 = new skin::Picture(this);
  img1->setGeometry(40, 15, 41, 41);
  img1->SetImage(skin::PlaceholderIcon(41));
  sysnamec = new skin::Label(this, skin::FontPt(yaHei, 10, true), skin::colour::Text);
  sysnamec->setGeometry(104, 16, 153, 20);
  vision = new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim);
  vision->setGeometry(288, 16, 153, 20);
  Sizes = new skin::Label(this, skin::FontPt(yaHei, 9), skin::colour::TextDim);
  Sizes->setGeometry(464, 27, 177, 20);
  describe = new skin::Label(this, skin::FontPt(skin::YaHeiLight(), 9), skin::colour::TextDim);
  describe->setGeometry(104, 40, 345, 20);
  skin::SetShowHint(describe, true);
  MlSkinButton1 = new skin::Button(this, platform::ToQString(AnsiText("下载")));
  MlSkinButton1->setGeometry(657, 23, 84, 30);
  MlSkinButton1->setEnabled(false);
  MlSkinButton1->OnClick = [this] { MlSkinButton1Click(); };
  ChB = new skin::CheckBox(this);
  ChB->setGeometry(8, 32, 17, 17);
  tmr1.SetEnabled(false);
  tmr1.OnTimer = [this] { tmr1Timer(); };
  blkntfrz1.OnlyWhenIdle = false;
  slhtpcl1.Name = "slhtpcl1";
  // The client is configured with its TLS context before the event handlers are attached.
  ConfigureServiceClient(slhtpcl1, slcntxt1);
  slhtpcl1.OnDocBegin = [this](net::THttpClient*) { slhtpcl1DocBegin(); };
  slhtpcl1.OnDocEnd = [this](net::THttpClient*) { slhtpcl1DocEnd(); };
  // The lambdas drop the client, request and status arguments, so the handlers must read any
  // result from the panel's own fields.
  slhtpcl1.OnRequestDone = [this](net::THttpClient*, net::THttpRequest, uint16_t) { slhtpcl1RequestDone(); };
}

void TForm2::CreateParams() { ExStyle = skin::WS_EX_COMPOSITED; }

void TForm2::FormShow() {
  SetCaption(vision, AnsiText("正在获取版本信息"));
  LoadImage();
  tmr1.SetEnabled(true);
}

// An exception from LoadJpeg reaches FormShow, which then leaves tmr1 disabled.
void TForm2::LoadImage() { img1->SetImage(skin::LoadJpeg(Hint(img1))); }

void TForm2::paintEvent(QPaintEvent*) {
  // A white card with a hairline edge on the list's background.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  painter.fillPath(card, skin::colour::Surface);
  painter.setPen(hot_ ? QColor(190, 206, 238) : skin::colour::Border);
  painter.drawPath(card);
}

void TForm2::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TForm2::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void TForm2::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

void TForm2::SetCaption(QLabel* label, const AnsiString& text) { label->setText(platform::ToQString(text)); }
void TForm2::SetHint(QWidget* widget, const AnsiString& text) {
  skin::SetHint(widget, platform::ToQString(text));
}
AnsiString TForm2::Caption(const QLabel* label) { return platform::FromQString(label->text()); }
AnsiString TForm2::Hint(const QWidget* widget) { return platform::FromQString(skin::Hint(widget)); }
AnsiString TForm2::Caption(const QAbstractButton* button) { return platform::FromQString(button->text()); }
void TForm2::SetCaption(QAbstractButton* button, const AnsiString& text) {
  button->setText(platform::ToQString(text));
  button->update();
}
