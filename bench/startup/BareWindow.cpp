// The yardstick for the program's start-up: a plain Qt Widgets window of the
// program's size with a list of 20 item panels like the program's (icon from
// Res/icon, name, version, size, shortened description with the full text as
// tooltip, button, check box), built at once and shown. Run it in a working
// folder that has Res/icon; it runs until closed (the first-paint probe ends
// it in the benchmark).
//   bench-bare-window
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const char* const kIcons[] = {"chart", "clock", "cloud", "code",   "mail",
                              "music", "notes", "photo", "shield", "shop"};

class BarePanel : public QWidget {
 public:
  BarePanel(QWidget* parent, int index) : QWidget(parent) {
    setFixedSize(762, 78);
    setAutoFillBackground(true);
    const QString family = QStringLiteral("WenQuanYi Micro Hei");
    auto* icon = new QLabel(this);
    icon->setGeometry(40, 15, 41, 41);
    icon->setPixmap(
        QPixmap(QDir::current().filePath(QStringLiteral("Res/icon/%1.jpg").arg(kIcons[index % 10])))
            .scaled(41, 41, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    auto label = [&](const QString& text, int x, int y, int w, int points, bool bold) {
      auto* l = new QLabel(text, this);
      QFont font(family, points);
      font.setBold(bold);
      l->setFont(font);
      l->setGeometry(x, y, w, 20);
      return l;
    };
    label(QStringLiteral("工具 %1").arg(index + 1), 104, 16, 153, 10, true);
    label(QStringLiteral("正在获取版本信息"), 288, 16, 153, 9, false);
    label(QStringLiteral("0/0"), 464, 27, 177, 9, false);
    const QString description =
        QStringLiteral("一款用于批量处理图片的小工具，支持格式转换、尺寸调整和水印添加。");
    auto* descriptionLabel = label(description.left(22) + QStringLiteral("..."), 104, 40, 345, 9, false);
    descriptionLabel->setToolTip(description);
    auto* button = new QPushButton(QStringLiteral("下载"), this);
    button->setGeometry(657, 23, 84, 30);
    button->setEnabled(false);
    auto* check = new QCheckBox(this);
    check->setGeometry(8, 32, 17, 17);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.resize(1019, 620);
  auto* column = new QWidget(&window);
  column->setGeometry(0, 0, 171, 620);
  column->setStyleSheet(QStringLiteral("background: #2d6cdf"));
  auto* area = new QScrollArea(&window);
  area->setGeometry(171, 72, 848, 500);
  auto* list = new QWidget;
  auto* layout = new QVBoxLayout(list);
  layout->setContentsMargins(25, 5, 0, 5);
  layout->setSpacing(12);
  for (int i = 0; i < 20; ++i) layout->addWidget(new BarePanel(list, i));
  area->setWidget(list);
  window.show();
  return app.exec();
}
