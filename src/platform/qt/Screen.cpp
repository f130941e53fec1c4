/*
 * Reports the primary screen's size and work area as Qt sees them, or the figures a test has set
 * through a function-local override.
 */
#include "platform/qt/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace platform {

namespace {
std::optional<ScreenMetrics>& Override() {
  static std::optional<ScreenMetrics> metrics;
  return metrics;
}
}  // namespace

ScreenMetrics GetScreenMetrics() {
  if (Override()) return *Override();
  ScreenMetrics metrics{1024, 768, {0, 0, 1024, 768}};
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    metrics.width = all.width();
    metrics.height = all.height();
    // The work area keeps its offset: a 1920 x 1080 screen with a 32-pixel top panel gives top 32
    // and height 1048.
    metrics.workArea = {work.left(), work.top(), work.width(), work.height()};
  }
  return metrics;
}

void SetScreenMetricsForTest(std::optional<ScreenMetrics> metrics) { Override() = metrics; }

}  // namespace platform
