/*
 * Paints a horizontal blue gradient with a light top line and a dark one-pixel edge over the whole
 * of its window. It keeps covering the window by watching the window's resize events, and it owns
 * a white status label.
 */
#include "skin/FormFrame.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "skin/Style.h"

namespace skin {

FormFrame::FormFrame(QWidget* window)
    : QWidget(window), status_(new Label(this, Font(Tahoma(), 11), Qt::white)) {
  setGeometry(window->rect());
  window->installEventFilter(this);
}

bool FormFrame::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the resize still reach the window; the frame only follows the new size.
  if (event->type() == QEvent::Resize && watched == parent()) setGeometry(parentWidget()->rect());
  return false;
}

void FormFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient fill(0, 0, width(), 0);
  fill.setColorAt(0, QColor(36, 112, 232));
  fill.setColorAt(1, QColor(70, 146, 250));
  painter.fillRect(rect(), fill);
  painter.fillRect(0, 0, width(), 1, QColor(255, 255, 255, 40));
  painter.setPen(QColor(24, 86, 190));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace skin
