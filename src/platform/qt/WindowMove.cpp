#include "platform/qt/WindowMove.h"

#include <QGuiApplication>
#include <QWindow>

namespace platform {

namespace {
std::function<bool(QWindow*)>& Recorder() {
  static std::function<bool(QWindow*)> recorder;
  return recorder;
}
}  // namespace

bool RequestSystemMove(QWindow* window) {
  if (Recorder()) return Recorder()(window);
  if (!window) return false;
  // The offscreen platform pretends to move but nothing follows the mouse.
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return false;
  return window->startSystemMove();
}

void SetSystemMoveRecorder(std::function<bool(QWindow*)> recorder) { Recorder() = std::move(recorder); }

}  // namespace platform
