#pragma once
// The skinned frame of a small borderless window: an accent-coloured
// background with a fine edge and the one status line that the frame draws.
#include <QWidget>

#include "skin/Label.h"

namespace skin {

class FormFrame : public QWidget {
 public:
  // Covers the whole of window (and follows its size).
  explicit FormFrame(QWidget* window);

  // The status line: left-aligned text in white.
  Label* StatusLabel() const { return status_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Label* status_;
};

}  // namespace skin
