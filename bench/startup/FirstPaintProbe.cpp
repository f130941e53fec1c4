// Preloaded into a Qt Widgets program (LD_PRELOAD), so that the program and
// the bare window it is compared with are timed the same way and neither
// needs code of its own for it. It reports when a window showing the whole
// list has been painted:
//
//   FIRST_PAINT_PANEL=ItemPanel   the panel class (C++ type name without namespaces)
//   FIRST_PAINT_COUNT=20       how many panels make the whole list
//   FIRST_PAINT_EXIT=1         end the process right after reporting
//
// The list counts as painted at the first moment the event loop is about to
// sleep after the last panel was shown, once the panels' window is exposed
// and has painted: every posted repaint has run by then. One line goes to
// stdout, with CLOCK_MONOTONIC times in nanoseconds:
//
//   @@first-paint window=<first paint of any window> list=<list painted>
#include <cxxabi.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>

namespace {

long long MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string TypeName(const QObject* object) {
  int status = 0;
  const char* mangled = typeid(*object).name();
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? name.get() : mangled;
}

class FirstPaintProbe : public QObject {
 public:
  FirstPaintProbe(std::string panelClass, size_t count, bool exitAfter)
      : panelClass_(std::move(panelClass)), count_(count), exitAfter_(exitAfter) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (reported_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint) {
      if (!firstPaint_) firstPaint_ = MonotonicNs();
    } else if (event->type() == QEvent::Show && panels_.size() < count_ && IsPanel(widget)) {
      panels_.insert(widget);
      if (panels_.size() == count_) Arm(widget->window());
    }
    return false;
  }

 private:
  // The class name without its namespaces.
  bool IsPanel(const QObject* object) const {
    const std::string name = TypeName(object);
    const size_t colons = name.rfind("::");
    return (colons == std::string::npos ? name : name.substr(colons + 2)) == panelClass_;
  }

  void Arm(QWidget* window) {
    window_ = window;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { AboutToBlock(); });
  }

  void AboutToBlock() {
    if (reported_) return;
    QWindow* handle = window_->windowHandle();
    // The list may have been painted panel by panel while it was built;
    // what counts is that the window is on screen and has painted.
    if (!handle || !handle->isExposed() || !firstPaint_) return;
    reported_ = true;
    std::printf("@@first-paint window=%lld list=%lld\n", firstPaint_, MonotonicNs());
    std::fflush(stdout);
    if (exitAfter_) _exit(0);
  }

  std::string panelClass_;
  size_t count_;
  bool exitAfter_;
  std::set<QObject*> panels_;
  QWidget* window_ = nullptr;
  bool reported_ = false;
  long long firstPaint_ = 0;
};

void InstallProbe() {
  const char* panel = std::getenv("FIRST_PAINT_PANEL");
  const char* count = std::getenv("FIRST_PAINT_COUNT");
  if (!panel || !count) return;
  const char* exitAfter = std::getenv("FIRST_PAINT_EXIT");
  auto* probe = new FirstPaintProbe(panel, std::strtoul(count, nullptr, 10),
                                    exitAfter && std::strcmp(exitAfter, "1") == 0);
  QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
