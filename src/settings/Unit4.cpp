#include "settings/Unit4.h"

#include "platform/CodePage.h"
#include "platform/QtText.h"

TForm4::TForm4(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(platform::ToQString(platform::AnsiText("设置")));
  resize(420, 200);
}
