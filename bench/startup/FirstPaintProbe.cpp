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
//   @@first-paint window=<first paint of any window> list=<list painted> hwm=<peak RSS KiB>
//                 cpu=<CPU ms used so far>
//
// Two further measurements may follow the list (the process then ends after
// the last one asked for, when FIRST_PAINT_EXIT=1):
//
//   FIRST_PAINT_VERSION=TEXT   wait until every panel has a label showing TEXT
//                              (polled every 20 ms), then print
//                              @@versions-shown at=<ns> hwm=<peak RSS KiB> cpu=<ms>
//   FIRST_PAINT_SCROLL=N       post N wheel notches down over the list, one
//                              every 8 ms, while a 5 ms timer runs, then print
//                              @@scroll cpu=<ms while scrolling> <timer lateness summary>
#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWheelEvent>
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

#include "common/Lateness.h"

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

// CPU time (user and system) the process has used so far, in ms: on a busy
// machine a steadier measure of work than the wall clock.
double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The process's peak resident set so far, in KiB.
long PeakRssKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
  std::fclose(status);
  return kib;
}

class FirstPaintProbe : public QObject {
 public:
  FirstPaintProbe(std::string panelClass, size_t count, bool exitAfter, QString version, int scrollNotches)
      : panelClass_(std::move(panelClass)),
        count_(count),
        exitAfter_(exitAfter),
        version_(std::move(version)),
        scrollNotches_(scrollNotches) {}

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
    std::printf("@@first-paint window=%lld list=%lld hwm=%ld cpu=%.1f\n", firstPaint_, MonotonicNs(),
                PeakRssKiB(), CpuMs());
    std::fflush(stdout);
    if (!version_.isEmpty()) {
      auto* poll = new QTimer(this);
      QObject::connect(poll, &QTimer::timeout, this, [this, poll] {
        if (!AllShowVersion()) return;
        poll->stop();
        std::printf("@@versions-shown at=%lld hwm=%ld cpu=%.1f\n", MonotonicNs(), PeakRssKiB(), CpuMs());
        std::fflush(stdout);
        NextAfterVersions();
      });
      poll->start(20);
      return;
    }
    NextAfterVersions();
  }

  bool AllShowVersion() const {
    for (QObject* panel : panels_) {
      bool shown = false;
      for (const QLabel* label : panel->findChildren<QLabel*>())
        if (label->text() == version_) shown = true;
      if (!shown) return false;
    }
    return true;
  }

  void NextAfterVersions() {
    if (scrollNotches_ > 0) return Scroll();
    Finish();
  }

  // A quick wheel over the middle of the list, through the event queue as
  // the window system's wheel events come.
  void Scroll() {
    scrollCpuMs_ = CpuMs();
    auto* tick = new QTimer(this);
    tick->setTimerType(Qt::PreciseTimer);
    QObject::connect(tick, &QTimer::timeout, this, [this] { lateness_.Tick(); });
    tick->start(bench::kLatenessIntervalMs);
    auto* wheel = new QTimer(this);
    wheel->setTimerType(Qt::PreciseTimer);
    QObject::connect(wheel, &QTimer::timeout, this, [this, wheel, tick] {
      if (notchesSent_ == scrollNotches_) {
        wheel->stop();
        tick->stop();
        std::printf("@@scroll cpu=%.1f %s\n", CpuMs() - scrollCpuMs_, lateness_.Summary().c_str());
        std::fflush(stdout);
        Finish();
        return;
      }
      ++notchesSent_;
      const QPoint centre(window_->width() * 2 / 3, window_->height() / 2);
      QWidget* target = window_->childAt(centre);
      if (!target) target = window_;
      const QPointF local = target->mapFrom(window_, QPointF(centre));
      QCoreApplication::postEvent(
          target, new QWheelEvent(local, window_->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    });
    wheel->start(8);
  }

  void Finish() {
    if (exitAfter_) _exit(0);
  }

  std::string panelClass_;
  size_t count_;
  bool exitAfter_;
  std::set<QObject*> panels_;
  QWidget* window_ = nullptr;
  bool reported_ = false;
  long long firstPaint_ = 0;
  QString version_;
  int scrollNotches_;
  int notchesSent_ = 0;
  double scrollCpuMs_ = 0;
  bench::Lateness lateness_{bench::kLatenessIntervalMs};
};

void InstallProbe() {
  const char* panel = std::getenv("FIRST_PAINT_PANEL");
  const char* count = std::getenv("FIRST_PAINT_COUNT");
  if (!panel || !count) return;
  const char* exitAfter = std::getenv("FIRST_PAINT_EXIT");
  const char* version = std::getenv("FIRST_PAINT_VERSION");
  const char* scroll = std::getenv("FIRST_PAINT_SCROLL");
  auto* probe = new FirstPaintProbe(
      panel, std::strtoul(count, nullptr, 10), exitAfter && std::strcmp(exitAfter, "1") == 0,
      version ? QString::fromUtf8(version) : QString(), scroll ? std::atoi(scroll) : 0);
  QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
