#include "skin/ScrollBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace skin {

ScrollBox::ScrollBox(QWidget* parent, QColor colour)
    : QWidget(parent), bar_(new ScrollBar(this)), colour_(colour) {
  // The background is painted whole, which lets a scroll shift what is on
  // screen and repaint only the strip that comes into view.
  setAttribute(Qt::WA_OpaquePaintEvent);
  bar_->hide();
  bar_->SetLimit([this] { return ContentLimit(); });
  bar_->OnChange = [this] { ScrollTo(bar_->Position()); };
}

int ScrollBox::ContentLimit() const {
  int bottom = 0;
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (!child || child == bar_ || child->isHidden()) continue;
    bottom = std::max(bottom, child->geometry().bottom() + 1 + offset_);
  }
  return std::max(0, bottom - height());
}

void ScrollBox::ScrollTo(int position) {
  const int delta = position - offset_;
  if (delta == 0) return;
  offset_ = position;
  if (isVisible()) {
    // One shift of the children and of what is on screen: moving a long
    // list's children one by one repaints each of them, seen or not.
    scroll(0, -delta);
    if (bar_->parentWidget() == this) bar_->move(bar_->x(), bar_->y() + delta);
    return;
  }
  for (QObject* object : children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && child != bar_) child->move(child->x(), child->y() - delta);
  }
}

void ScrollBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour_);
}

void ScrollBox::resizeEvent(QResizeEvent*) { bar_->Reclamp(); }

void ScrollBox::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace skin
