#pragma once
// Moves a frameless window when a mouse button is pressed on a part that
// drags it: the system is asked first (platform::RequestSystemMove); when it
// refuses (no window manager), the window follows the mouse itself until
// the button is released.
#include <QObject>
#include <QPoint>
#include <QPointer>

class QMouseEvent;
class QWidget;

namespace skin {

class WindowMover : public QObject {
 public:
  explicit WindowMover(QWidget* window);

  // Starts moving the window for this press. True when the system took over.
  bool Begin(QMouseEvent* press);
  bool Dragging() const { return dragging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void End();

  QWidget* window_;
  QPoint offset_;  // press position relative to the window's top left
  bool dragging_ = false;
};

}  // namespace skin
