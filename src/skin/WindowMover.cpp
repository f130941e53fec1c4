/*
 * Drags a window in one of two ways: it hands the press to the system, or, when the system
 * refuses, it installs itself as an application-wide event filter. The filter moves the window on
 * each mouse move, keeping the grip point recorded at the press, and removes itself on release or
 * when a move arrives with no button held.
 */
#include "skin/WindowMover.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "platform/qt/WindowMove.h"

namespace skin {

WindowMover::WindowMover(QWidget* window) : QObject(window), window_(window) {}

bool WindowMover::Begin(QMouseEvent* press) {
  if (platform::RequestSystemMove(window_->windowHandle())) return true;
  offset_ = press->globalPosition().toPoint() - window_->pos();
  // This guard keeps a second Begin during a drag from installing the filter twice.
  if (!dragging_) qApp->installEventFilter(this);
  dragging_ = true;
  return false;
}

void WindowMover::End() {
  dragging_ = false;
  qApp->removeEventFilter(this);
}

bool WindowMover::eventFilter(QObject*, QEvent* event) {
  if (!dragging_) return false;
  if (event->type() == QEvent::MouseMove) {
    auto* move = static_cast<QMouseEvent*>(event);
    // A move with no button down ends the drag even when no release event was seen.
    if (!(move->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))) {
      End();
      return false;
    }
    window_->move(move->globalPosition().toPoint() - offset_);
    // Consumed moves do not reach the widget under the mouse while dragging.
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease) End();
  return false;
}

}  // namespace skin
