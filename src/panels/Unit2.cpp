#include "panels/Unit2.h"

#include "platform/CodePage.h"
#include "platform/QtText.h"

TForm2::TForm2(QWidget* parent)
    : QWidget(parent),
      img1(new QLabel(this)),
      sysnamec(new QLabel(this)),
      vision(new QLabel(this)),
      Sizes(new QLabel(this)),
      describe(new QLabel(this)),
      MlSkinButton1(new QPushButton(this)) {
  resize(762, 78);
  img1->setGeometry(40, 15, 41, 41);
  sysnamec->setGeometry(104, 16, 153, 20);
  vision->setGeometry(288, 16, 153, 20);
  Sizes->setGeometry(464, 27, 177, 20);
  describe->setGeometry(104, 40, 345, 20);
  MlSkinButton1->setGeometry(657, 23, 84, 30);
  MlSkinButton1->setText(platform::ToQString(platform::AnsiText("下载")));
  MlSkinButton1->setEnabled(false);
  tmr1.SetEnabled(false);
}

void TForm2::FormShow() {
  SetCaption(vision, platform::AnsiText("正在获取版本信息"));
  tmr1.SetEnabled(true);
}

void TForm2::SetCaption(QLabel* label, const AnsiString& text) { label->setText(platform::ToQString(text)); }
void TForm2::SetHint(QWidget* widget, const AnsiString& text) { widget->setToolTip(platform::ToQString(text)); }
AnsiString TForm2::Caption(const QLabel* label) { return platform::FromQString(label->text()); }
AnsiString TForm2::Hint(const QWidget* widget) { return platform::FromQString(widget->toolTip()); }
