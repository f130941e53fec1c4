/*
 * Keeps an integer position between min and UpperBound, draws a rounded track with a fixed-length
 * thumb, and maps clicks and drags onto the position. Every change, by the program or by the
 * mouse, goes through SetPosition. SetPosition clamps the value and fires OnChange only when the
 * value moved. ThumbRect and PositionAt convert between a position and a thumb top.
 */
#include "skin/ScrollBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "platform/ErrorHandler.h"

namespace skin {

namespace {
// The thumb's length in pixels does not depend on the range; a bar shorter than this uses its
// whole height for the thumb.
constexpr int kThumbLength = 56;
}

ScrollBar::ScrollBar(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ScrollBar::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  update();
  // Setting the current position again clamps it into the new range. A max below min is raised to
  // min.
  SetPosition(position_);
}

void ScrollBar::SetLimit(std::function<int()> limit) {
  limit_ = std::move(limit);
  Reclamp();
}

int ScrollBar::UpperBound() const {
  int upper = max_;
  // The limit is asked again on every clamp, so it can follow content that changes size. The
  // result never drops below min.
  if (limit_) upper = std::min(upper, limit_());
  return std::max(min_, upper);
}

void ScrollBar::SetPosition(int position) {
  const int clamped = std::clamp(position, min_, UpperBound());
  if (clamped == position_) return;
  position_ = clamped;
  update();
  if (OnChange) platform::InvokeGuarded(OnChange);
}

QRect ScrollBar::ThumbRect() const {
  const int length = std::min(kThumbLength, height());
  const int span = max_ - min_;
  const int travel = height() - length;
  // The product is computed in long long so that large ranges cannot overflow. Example: height
  // 200, range 0..100, position 50 gives travel 144 and top 72.
  const int top = span > 0 ? static_cast<int>(static_cast<long long>(position_ - min_) * travel / span) : 0;
  return QRect(0, top, width(), length);
}

int ScrollBar::PositionAt(int thumbTop) const {
  const int travel = height() - std::min(kThumbLength, height());
  if (travel <= 0) return min_;
  // This is the inverse of ThumbRect: a thumb top of 72 in that example gives position 50 back.
  // The result is not clamped here; SetPosition clamps it, so dragging above the track gives min.
  return min_ + static_cast<int>(static_cast<long long>(thumbTop) * (max_ - min_) / travel);
}

void ScrollBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal radius = width() / 2.0;
  QPainterPath track;
  track.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(track, QColor(236, 238, 245));
  QPainterPath thumb;
  thumb.addRoundedRect(QRectF(ThumbRect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  // The thumb is darkest while dragged, lighter while hovered, and lightest at rest.
  const QColor face = dragOffset_ >= 0 ? QColor(138, 143, 160)
                      : hot_           ? QColor(160, 165, 182)
                                       : QColor(193, 197, 210);
  painter.fillPath(thumb, face);
}

void ScrollBar::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const int y = event->position().toPoint().y();
  const QRect thumb = ThumbRect();
  // Only y is tested, because the thumb spans the bar's full width.
  if (thumb.contains(0, y)) {
    dragOffset_ = y - thumb.top();
    update();
  } else {
    // A click on the track pages by largeChange towards the click.
    SetPosition(position_ + (y < thumb.top() ? -largeChange_ : largeChange_));
  }
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event) {
  // Mouse tracking is on, so moves also arrive with no button held; a dragOffset_ of -1 ignores
  // them.
  if (dragOffset_ < 0) return;
  SetPosition(PositionAt(event->position().toPoint().y() - dragOffset_));
}

void ScrollBar::mouseReleaseEvent(QMouseEvent*) {
  dragOffset_ = -1;
  update();
}

void ScrollBar::enterEvent(QEnterEvent*) {
  hot_ = true;
  update();
}

void ScrollBar::leaveEvent(QEvent*) {
  hot_ = false;
  update();
}

}  // namespace skin
