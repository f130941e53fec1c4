#pragma once
// Screen and work-area size (the work area is the screen without the
// taskbar), with a seam through which tests set the figures.
#include <optional>

namespace platform {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct ScreenMetrics {
  int width = 0;  // the primary screen
  int height = 0;
  ScreenRect workArea;
};

// The primary screen's figures, or the ones set by SetScreenMetricsForTest.
// Without any screen: 1024 x 768 with the whole screen as work area.
ScreenMetrics GetScreenMetrics();

// Makes GetScreenMetrics answer these figures (nothing: the real screen again).
void SetScreenMetricsForTest(std::optional<ScreenMetrics> metrics);

}  // namespace platform
