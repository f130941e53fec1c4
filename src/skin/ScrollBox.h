#pragma once
// The scroll box: an area whose child widgets scroll together. Its content
// position lives in an inner vertical bar (VertScrollBar, never shown);
// whenever that bar's position changes, the content moves by the difference.
// The inner bar cannot pass the content's own limit: the content scrolls no
// further than to where the bottom of its lowest child meets the bottom of
// the box.
#include <QWidget>

#include "skin/ScrollBar.h"

namespace skin {

class ScrollBox : public QWidget {
 public:
  explicit ScrollBox(QWidget* parent, QColor colour = QColor(248, 248, 255));

  // The inner bar; the owner may move it to another (hidden) holder.
  ScrollBar* VertScrollBar() const { return bar_; }
  // How far the content is scrolled (the inner bar's position).
  int Offset() const { return offset_; }
  // The largest position the content allows at its current size.
  int ContentLimit() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ScrollTo(int position);

  ScrollBar* bar_;
  QColor colour_;
  int offset_ = 0;
};

}  // namespace skin
