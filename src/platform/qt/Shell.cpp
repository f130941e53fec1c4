/*
 * Carries out ShellExecute on a POSIX host. A target is either a URL, which goes to xdg-open, or a
 * file, whose first bytes and name choose between running it directly, running it under wine and
 * handing it to xdg-open. The resulting ShellLaunch goes to the test recorder when one is set,
 * otherwise to posix_spawn, and the child is reaped later from the Qt event loop. Errno values
 * from stat and spawning are mapped to the Windows result codes, and SplitCommandLine turns the
 * parameters into argv entries by Windows quoting rules.
 */
#include "platform/qt/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"

extern char** environ;

namespace platform {

namespace {

std::function<int(const ShellLaunch&)>& Recorder() {
  static std::function<int(const ShellLaunch&)> recorder;
  return recorder;
}

bool IsUrl(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' ||
                             text[i] == '-' || text[i] == '.'))
    ++i;
  // One letter before the colon is a drive, not a scheme.
  if (i >= 2 && i < text.size() && text[i] == ':' && std::isalpha(static_cast<unsigned char>(text[0])))
    return true;
  // rfind at position 0 only tests for a prefix.
  return text.rfind("www.", 0) == 0;
}

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  // The compare ignores case, so "SETUP.EXE" counts as well.
  return SameText(std::string_view(name).substr(name.size() - 4), ".exe");
}

std::string FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  size_t start = 0;
  // Using <= lets a trailing ':' produce one last empty entry, and an empty entry (a leading ':'
  // or "::") stands for the current directory, so "/bin:" also tries "./program".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = (end > start ? dirs.substr(start, end - start) : ".") + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::string FileStart(const std::string& hostPath) {
  // Four bytes are enough to tell "\x7fELF", "#!" and "MZ" apart; an unreadable file gives an
  // empty head.
  char head[4] = {};
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n > 0 ? std::string(head, static_cast<size_t>(n)) : std::string();
}

int ErrorCodeOf(int error) {
  switch (error) {
    case ENOENT:
      return SE_ERR_FNF;
    case ENOTDIR:
      return SE_ERR_PNF;
    case EACCES:
    case EPERM:
      return SE_ERR_ACCESSDENIED;
    case ENOMEM:
    case EAGAIN:
      return SE_ERR_OOM;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    default:
      // Any errno not listed above counts as having no association.
      return SE_ERR_NOASSOC;
  }
}

// Waits for the child from the event loop, so no zombie is left behind.
void ReapLater(pid_t pid) {
  QObject* owner = QCoreApplication::instance();
  // Without an application object no event loop runs the handlers, so the child is not tracked at
  // all.
  if (!owner) return;
  // A pidfd becomes readable when the child exits, so the notifier fires once and waitpid reaps
  // without blocking; where pidfd_open fails, a timer polls every 250 ms until waitpid reports
  // anything other than still running.
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid] {
      ::waitpid(pid, nullptr, WNOHANG);
      notifier->setEnabled(false);
      notifier->deleteLater();
      ::close(fd);
    });
    return;
  }
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
    if (::waitpid(pid, nullptr, WNOHANG) == 0) return;
    timer->stop();
    timer->deleteLater();
  });
  timer->start(250);
}

int Spawn(const ShellLaunch& launch) {
  std::vector<char*> argv;
  // The pointers point into launch's strings, which outlive the posix_spawn call.
  for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!launch.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
  // The child starts with an empty signal mask and SIGPIPE and SIGCHLD back at their default
  // handling, so the SIGPIPE ignore set up by the application object is not passed on; SETSID puts
  // it in a session of its own.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // posix_spawn does no PATH search on argv[0], which is why xdg-open and wine are located with
  // FindInPath before they get here.
  int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return ErrorCodeOf(error);
  ReapLater(pid);
  return SE_OK;
}

// Left as the bare name; ShellExecute resolves it on the PATH only after the recorder has had its
// chance.
ShellLaunch Opener(const std::string& target) { return {{"xdg-open", target}, {}}; }

// A relative file is taken from the current directory.
std::string AbsoluteHostPath(const AnsiString& file) {
  std::string path = ToHostPath(file);
  // Only paths that do not start with '/' get the current directory prefixed.
  if (!path.empty() && path[0] != '/') path = ToHostPath(CurrentDir()) + "/" + path;
  return path;
}

}  // namespace

// A run of n backslashes followed by a quote gives n / 2 backslashes, and then a literal quote for
// odd n or a quoting toggle for even n; without a following quote the backslashes are kept. So
// `a\\\"b` gives `a\"b`, and `"a b" c` gives "a b" and "c".
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      // When a quote follows, that quote is consumed here, because the loop's ++i then steps past
      // it.
      if (i < line.size() && line[i] == '"') {
        current.append(slashes / 2, '\\');
        if (slashes % 2) {
          current += '"';
        } else {
          quoted = !quoted;
        }
      } else {
        current.append(slashes, '\\');
        // Steps back so that the character after the backslashes is handled by the next iteration.
        --i;
      }
      inArg = true;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      // A pair of empty quotes still yields an empty argument, because the quote marks set inArg.
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

int ShellExecute(const AnsiString& operation, const AnsiString& file, const AnsiString& parameters,
                 const AnsiString& directory, int) {
  // Only an empty verb or "open", in any case, is accepted.
  if (!operation.empty() && !SameText(operation, "open")) return SE_ERR_NOASSOC;
  if (file.empty()) return SE_ERR_FNF;

  ShellLaunch launch;
  if (IsUrl(file)) {
    launch = Opener(AnsiToUtf8(file));
  } else {
    const std::string path = AbsoluteHostPath(file);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      const int error = errno;
      const bool folderThere = ::access(path.substr(0, path.rfind('/')).c_str(), F_OK) == 0;
      // ENOENT with the parent folder also missing means the path is not found; "/x/missing.txt"
      // with "/x" present gives SE_ERR_FNF instead.
      return error == ENOENT && !folderThere ? SE_ERR_PNF : ErrorCodeOf(error);
    }
    const std::string head = S_ISREG(st.st_mode) ? FileStart(path) : std::string();
    const bool exe = S_ISREG(st.st_mode) && EndsWithExe(path);
    if (exe && (st.st_mode & S_IXUSR) == 0)
      ::chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR | S_IXGRP | S_IXOTH);
    std::vector<std::string> args = SplitCommandLine(AnsiToUtf8(parameters));
    const bool windowsProgram = head.rfind("MZ", 0) == 0;
    std::string wine = windowsProgram ? FindInPath("wine") : std::string();
    // An MZ file with no wine on the PATH fails here, whatever its name, before any recorder or
    // spawn sees it.
    if (windowsProgram && wine.empty()) return SE_ERR_NOASSOC;
    // ELF binaries, "#!" scripts and .exe files without MZ run directly; an MZ file goes to wine;
    // anything else, including a directory (whose head is empty), goes to xdg-open with the
    // parameters dropped.
    if (head.rfind("\x7f"
                   "ELF",
                   0) == 0 ||
        head.rfind("#!", 0) == 0 || (exe && head.rfind("MZ", 0) != 0)) {
      launch.argv = {path};
    } else if (!wine.empty()) {
      launch.argv = {wine, path};
    } else {
      launch = Opener(path);
      args.clear();
    }
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    if (!directory.empty()) launch.directory = ToHostPath(directory);
  }
  // The recorder sees argv[0] as the bare "xdg-open", while any chmod has already been applied.
  if (Recorder()) return Recorder()(launch);
  if (launch.argv[0] == "xdg-open") {
    std::string opener = FindInPath("xdg-open");
    if (opener.empty()) return SE_ERR_NOASSOC;
    launch.argv[0] = opener;
  }
  return Spawn(launch);
}

bool WineMissingFor(const AnsiString& file) {
  // Uses the same MZ and PATH tests as ShellExecute, and is false for empty names, URLs, missing
  // files and anything that is not a regular file.
  if (file.empty() || IsUrl(file)) return false;
  const std::string path = AbsoluteHostPath(file);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return FileStart(path).rfind("MZ", 0) == 0 && FindInPath("wine").empty();
}

void SetShellRecorder(std::function<int(const ShellLaunch&)> recorder) { Recorder() = std::move(recorder); }

}  // namespace platform
