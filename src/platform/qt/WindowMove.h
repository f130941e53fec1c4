#pragma once
// The system's "move this window with the mouse" request, sent when the user
// presses a mouse button on a part of a frameless window that drags it.
// A seam records the requests and decides the answer in tests.
#include <functional>

class QWindow;

namespace platform {

// Releases the mouse capture and asks the window system to move the window
// with the mouse until the button is released. False when the system refuses
// (no window manager, a headless screen); the caller then moves the window
// itself. With a recorder installed, only the recorder is asked.
bool RequestSystemMove(QWindow* window);

// Installs a recorder that sees every request and gives its answer (an empty
// function: the window system again).
void SetSystemMoveRecorder(std::function<bool(QWindow*)> recorder);

}  // namespace platform
