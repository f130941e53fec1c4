#pragma once
// The download-location settings window.
#include <QWidget>

class TForm4 : public QWidget {
public:
  explicit TForm4(QWidget* owner);
};
