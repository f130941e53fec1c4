#pragma once
// A flat panel in one colour. Mouse presses end here (they never reach the
// window under it) and are reported through OnMouseDown.
#include <QColor>
#include <QWidget>
#include <functional>

namespace skin {

class Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent, QColor colour = QColor(248, 248, 255));

  void SetColour(const QColor& colour);
  QColor Colour() const { return colour_; }
  // Hairlines drawn on the panel's own edges (style only).
  void SetEdgeLines(bool top, bool bottom, QColor colour);

  std::function<void(QMouseEvent*)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor colour_;
  QColor lineColour_;
  bool topLine_ = false;
  bool bottomLine_ = false;
};

}  // namespace skin
