#pragma once
// A transparent label with its own font and colour. Presses pass through to
// the widget below, as on a painted caption.
#include <QLabel>

namespace skin {

class Label : public QLabel {
 public:
  Label(QWidget* parent, const QFont& font, const QColor& colour, const QString& text = QString());
  void SetColour(const QColor& colour);
};

// A straight line: a filled rectangle in one colour.
class Line : public QWidget {
 public:
  Line(QWidget* parent, const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QColor colour_;
};

}  // namespace skin
