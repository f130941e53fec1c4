/*
 * Fills its rectangle with one colour, optionally adds one-pixel lines along its top and bottom
 * edges, and takes every mouse press, passing it to OnMouseDown when that is set. The setters call
 * update, so changes show on the next paint.
 */
#include "skin/Panel.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/ErrorHandler.h"

namespace skin {

Panel::Panel(QWidget* parent, QColor colour) : QWidget(parent), colour_(colour) {}

void Panel::SetColour(const QColor& colour) {
  colour_ = colour;
  update();
}

void Panel::SetEdgeLines(bool top, bool bottom, QColor colour) {
  topLine_ = top;
  bottomLine_ = bottom;
  lineColour_ = colour;
  update();
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colour_);
  if (topLine_) painter.fillRect(0, 0, width(), 1, lineColour_);
  if (bottomLine_) painter.fillRect(0, height() - 1, width(), 1, lineColour_);
}

void Panel::mousePressEvent(QMouseEvent* event) {
  // The press is accepted before the handler runs, so it stops here even when no OnMouseDown is
  // set.
  event->accept();
  if (OnMouseDown) platform::InvokeGuarded([&] { OnMouseDown(event); });
}

}  // namespace skin
