#!/usr/bin/env python3
"""fenwix started in a prepared working folder, next to a bare Qt window.

--measure startup (default): start-up to first paint of the 20-panel list,
  fenwix against bench-bare-window, alternating, offscreen and under Xvfb.
--measure idle: CPU inside Delay(5000) (bench-delay-cpu), and fenwix's CPU
  time over 10 s once its list is built, offscreen and under Xvfb.
--measure catalogue: fenwix from caches of 20, 200 and 1000 items (--panels):
  time to the painted list, peak RSS, time until every panel shows the
  version the service answered, and a 5 ms timer's lateness while the wheel
  scrolls the list.

The working folder has Config.ini marked for today, the catalogue cache
Config.txt with 20 items, Res from res/Res and a Wine prefix with the runtime
key; the version service is nginx with TLS on 127.0.0.1 answering the
program's own version, so the start goes straight to the list. Both programs
are timed by the same preloaded probe (libbench-first-paint.so) from just
before the process is started to the moment the painted list is on screen.
"""
import argparse
import os
import random
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchlib import Nginx, fmt_range, summary  # noqa: E402

PANELS = 20
# The program's own waits before the list: the start-up stage 100 ms after
# showing, the version wait's 100 ms step, the list timer's 200 ms.
FIXED_WAITS_MS = 400


class Xvfb:
    """A virtual X server for the runs under X, on a display number of its own
    (other sessions on this machine may run X servers as well)."""

    def __init__(self):
        for _ in range(10):
            number = random.randint(100, 999)
            self.proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1920x1080x24", "-nolisten",
                                          "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end = time.time() + 10
            while time.time() < end and self.proc.poll() is None:
                if self.accepts(number):
                    self.display = ":%d" % number
                    return
                time.sleep(0.02)
            self.stop()
        raise RuntimeError("Xvfb did not start")

    @staticmethod
    def accepts(number):
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.connect("/tmp/.X11-unix/X%d" % number)
                return True
            except OSError:
                return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Stage:
    """The working folder, the version service and the environments."""

    def __init__(self, build, res):
        self.build = build
        self.res = res
        self.work = tempfile.mkdtemp(prefix="fenwix-startup-")
        os.chmod(self.work, 0o755)  # nginx's worker runs as another user when started by root
        self.folder = os.path.join(self.work, "run")
        os.makedirs(self.folder)
        version = self.prepare(PANELS)
        www = os.path.join(self.work, "www")
        os.makedirs(www)
        service = 'location /api/brindlecart/GetVersion { default_type "application/json; charset=utf-8"; ' \
                  "return 200 '\"%s\"'; }" % version
        self.nginx = Nginx(www, os.path.join(self.work, "nginx"), tls=True, locations=service)
        self.version = version
        self.xvfb = None
        self.extra_env = {}

    def prepare(self, panels):
        """(Re)writes the working folder for a catalogue of that many items; returns the version to answer."""
        self.panels = panels
        return subprocess.run([os.path.join(self.build, "bench-startup-folder"), self.folder, self.res,
                               str(panels)], check=True, capture_output=True, text=True).stdout.strip()

    def display(self):
        if not self.xvfb:
            self.xvfb = Xvfb()
        return self.xvfb.display

    def env(self, platform, panel, exit_after=True):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        if platform == "xcb":
            env["DISPLAY"] = self.display()
        env["QT_QPA_PLATFORM"] = platform
        host = "127.0.0.1:%d" % self.nginx.port
        env.update({
            "WINEPREFIX": os.path.join(self.folder, "wine"),
            "FENWIX_VERSION_HOST": host, "FENWIX_CATALOGUE_HOST": host,
            "FENWIX_DOWNLOAD_HOST": "127.0.0.1:9", "FENWIX_HOMEPAGE_HOST": "127.0.0.1:9",
            "LD_PRELOAD": os.path.join(self.build, "libbench-first-paint.so"),
            "FIRST_PAINT_PANEL": panel, "FIRST_PAINT_COUNT": str(self.panels),
            "FIRST_PAINT_EXIT": "1" if exit_after else "0",
        })
        env.update(self.extra_env)
        return env

    def stop(self):
        self.nginx.stop()
        if self.xvfb:
            self.xvfb.stop()
        shutil.rmtree(self.work, ignore_errors=True)


PROGRAMS = {"fenwix": ("fenwix", "ItemPanel"), "bare": ("bench-bare-window", "BarePanel")}


def start(stage, program, platform, exit_after=True):
    binary, panel = PROGRAMS[program]
    # stderr to a file: a pipe nobody reads could stall a long run.
    errors = open(os.path.join(stage.work, "stderr.txt"), "w+b")
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([os.path.join(stage.build, binary)], cwd=stage.folder,
                            env=stage.env(platform, panel, exit_after), stdout=subprocess.PIPE, stderr=errors)
    proc.errors = errors
    return t0, proc


def read_until(proc, pattern, deadline, what):
    """Reads the probe's output until pattern matches; returns the match. On
    timeout or end of output, stops the program and raises with what it said."""
    end = time.time() + deadline
    out = b""
    while time.time() < end:
        ready, _, _ = select.select([proc.stdout], [], [], max(0.0, end - time.time()))
        if not ready:
            break
        chunk = os.read(proc.stdout.fileno(), 4096)
        if not chunk:
            break
        out += chunk
        m = pattern.search(out)
        if m:
            return m
    proc.errors.seek(0)
    errors = proc.errors.read()[-1500:].decode(errors="replace")
    stop(proc)
    raise RuntimeError("no %s (%s): %s" % (what, out[-300:], errors))


def wait_first_paint(proc, deadline=30.0):
    """Reads the probe's line; returns (window, list) monotonic ns."""
    m = read_until(proc, re.compile(rb"@@first-paint window=(\d+) list=(\d+)"), deadline,
                   "first paint reported by %s" % proc.args[0])
    return int(m.group(1)), int(m.group(2))


def stop(proc):
    proc.errors.close()
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def first_paint(stage, program, platform):
    """Milliseconds from start to the first window paint and to the painted list."""
    t0, proc = start(stage, program, platform)
    window, listed = wait_first_paint(proc)
    proc.communicate(timeout=10)
    proc.errors.close()
    return (window - t0) / 1e6, (listed - t0) / 1e6


def measure_startup(stage, rounds):
    lines = ["Working folder: Config.ini marked for today, Config.txt with %d items, Res, Wine prefix with the "
             "runtime key; version service: nginx TLS on 127.0.0.1:%d answering \"%s\". Both programs timed by "
             "the preloaded probe from just before the start to the painted list (the event loop about to "
             "sleep after the %dth panel was shown, with the window exposed and painted)." %
             (PANELS, stage.nginx.port, stage.version, PANELS), "",
             "| platform | fenwix ms | bare Qt window ms | ratio (goal <= 1.5) | fenwix minus its %d ms of "
             "fixed waits, ratio | fenwix window first painted ms |" % FIXED_WAITS_MS,
             "|---|---|---|---|---|---|"]
    for platform in ("offscreen", "xcb"):
        ours, bare, ours_window = [], [], []
        first_paint(stage, "fenwix", platform)  # warms the file cache and the server
        first_paint(stage, "bare", platform)
        for _ in range(rounds):
            w, listed = first_paint(stage, "fenwix", platform)
            ours.append(listed)
            ours_window.append(w)
            bare.append(first_paint(stage, "bare", platform)[1])
        a, b, w = summary(ours), summary(bare), summary(ours_window)
        name = "offscreen" if platform == "offscreen" else "Xvfb (xcb)"
        lines.append("| %s | %s | %s | %.2f | %.2f | %s |" % (
            name, fmt_range(a, digits=0), fmt_range(b, digits=0), a["median"] / b["median"],
            (a["median"] - FIXED_WAITS_MS) / b["median"], fmt_range(w, digits=0)))
    return lines


def proc_cpu_seconds(pid):
    """CPU time of the process's threads in seconds, from the scheduler's
    nanosecond counts (the tick-based counts of /proc/<pid>/stat are too
    coarse for a process that should hardly run)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def measure_idle(stage, seconds=10.0, settle=1.0):
    lines = []
    delay = subprocess.run([os.path.join(stage.build, "bench-delay-cpu"), "5000"], capture_output=True,
                           text=True, check=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    lines += ["(a) In-process, `bench-delay-cpu 5000`: " + delay.stdout.strip() + " (goal < 2 %).", "",
              "(b) fenwix idle with its list of %d panels built: CPU time of all its threads (scheduler counts "
              "in /proc/<pid>/task/*/schedstat) over %.0f s, starting %.0f s after the list was painted (the panels' "
              "version queries are over by then). The clock and the refresher tick every second. Goal: at most "
              "0.3 %% of one core under Xvfb." % (PANELS, seconds, settle), "",
              "| platform | CPU ms over %.0f s | %% of one core (goal <= 0.3 under Xvfb) |" % seconds, "|---|---|---|"]
    for platform in ("offscreen", "xcb"):
        _, proc = start(stage, "fenwix", platform, exit_after=False)
        try:
            wait_first_paint(proc)
            time.sleep(settle)
            before, t_before = proc_cpu_seconds(proc.pid), time.monotonic()
            time.sleep(seconds)
            cpu, wall = proc_cpu_seconds(proc.pid) - before, time.monotonic() - t_before
        finally:
            stop(proc)
        name = "offscreen" if platform == "offscreen" else "Xvfb (xcb)"
        lines.append("| %s | %.1f | %.3f |" % (name, cpu * 1000, 100 * cpu / wall))
    return lines


def catalogue_run(stage, platform, deadline=60.0):
    """One start with the version wait and the wheel; returns a dict of figures in ms and KiB."""
    t0, proc = start(stage, "fenwix", platform)
    pattern = re.compile(rb"@@first-paint window=(\d+) list=(\d+) hwm=(\d+) cpu=([\d.]+).*?@@versions-shown "
                         rb"at=(\d+) hwm=(\d+) cpu=[\d.]+.*?@@scroll cpu=([\d.]+) timer \d+ ms, (\d+) ticks: "
                         rb"lateness p50 ([\d.]+) ms, p99 ([\d.]+) ms, max ([\d.]+) ms", re.S)
    m = read_until(proc, pattern, deadline, "figures from fenwix with %d panels" % stage.panels)
    proc.communicate(timeout=10)
    proc.errors.close()
    g = m.groups()
    return {"list": (int(g[1]) - t0) / 1e6 - FIXED_WAITS_MS, "list_hwm": int(g[2]), "list_cpu": float(g[3]),
            "versions": (int(g[4]) - t0) / 1e6, "hwm": int(g[5]), "scroll_cpu": float(g[6]), "ticks": int(g[7]),
            "p50": float(g[8]), "p99": float(g[9]), "max": float(g[10])}


def measure_catalogue(stage, rounds, counts, platform="xcb", notches=250):
    stage.extra_env = {"FIRST_PAINT_VERSION": stage.version, "FIRST_PAINT_SCROLL": str(notches)}
    results = {}
    for i, count in enumerate(counts):
        stage.prepare(count)
        if i == 0:
            catalogue_run(stage, platform)  # warms the file cache and the server
        results[count] = [catalogue_run(stage, platform) for _ in range(rounds)]
    name = "offscreen" if platform == "offscreen" else "Xvfb (xcb)"
    lines = ["fenwix started %d times per size under %s from a cache of N items (Config.ini marked for today); "
             "the version service (nginx TLS, 127.0.0.1:%d) answers \"%s\" to every panel. List = start to the "
             "painted list minus the %d ms of fixed waits; versions = start until every panel's version label "
             "shows the answer (polled every 20 ms); peak RSS = VmHWM at the painted list and once every version "
             "is shown; scroll = %d wheel notches down over the list, one every 8 ms, after the versions, with a "
             "5 ms timer running. CPU = the process's user + system time (steadier than the wall clock on a busy "
             "machine)." % (rounds, name, stage.nginx.port, stage.version, FIXED_WAITS_MS, notches), "",
             "| panels | list ms | CPU to the list ms | peak RSS at list MiB | versions shown ms (goal <= 10000 at "
             "1000) | peak RSS MiB | scroll CPU ms per notch | scroll p99 ms (goal <= 20) | scroll max ms |",
             "|---|---|---|---|---|---|---|---|---|"]
    med = {}
    for count in counts:
        r = results[count]
        f = {k: summary([x[k] for x in r]) for k in r[0]}
        med[count] = {k: v["median"] for k, v in f.items()}
        lines.append("| %d | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            count, fmt_range(f["list"], digits=0), fmt_range(f["list_cpu"], digits=0),
            fmt_range(summary([x["list_hwm"] / 1024 for x in r]), digits=1),
            fmt_range(f["versions"], digits=0), fmt_range(summary([x["hwm"] / 1024 for x in r]), digits=1),
            fmt_range(summary([x["scroll_cpu"] / notches for x in r]), digits=2),
            fmt_range(f["p99"], digits=2), fmt_range(f["max"], digits=1)))
    lo, hi = min(counts), max(counts)
    if lo != hi:
        n = hi - lo
        lines += ["", "Per panel from %d to %d panels: list %.2f ms (goal <= 1), CPU to the list %.2f ms, peak RSS "
                  "at the list %.0f KiB, peak RSS %.0f KiB (goal <= 100), versions %.2f ms." % (
                      lo, hi, (med[hi]["list"] - med[lo]["list"]) / n, (med[hi]["list_cpu"] - med[lo]["list_cpu"]) / n,
                      (med[hi]["list_hwm"] - med[lo]["list_hwm"]) / n, (med[hi]["hwm"] - med[lo]["hwm"]) / n,
                      (med[hi]["versions"] - med[lo]["versions"]) / n)]
        mids = [c for c in counts if lo < c < hi]
        for c in mids:
            lines.append("Linearity: CPU to the list per panel above %d panels: %.2f ms at %d, %.2f ms at %d." % (
                lo, (med[c]["list_cpu"] - med[lo]["list_cpu"]) / (c - lo), c,
                (med[hi]["list_cpu"] - med[lo]["list_cpu"]) / n, hi))
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--res", required=True)
    parser.add_argument("--measure", choices=("startup", "idle", "catalogue"), default="startup")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--panels", default="20,200,1000", help="catalogue sizes for --measure catalogue")
    parser.add_argument("--platform", default="xcb", help="offscreen or xcb, for --measure catalogue")
    args = parser.parse_args()
    stage = Stage(os.path.abspath(args.build), os.path.abspath(args.res))
    try:
        if args.measure == "startup":
            lines = measure_startup(stage, args.rounds)
        elif args.measure == "catalogue":
            lines = measure_catalogue(stage, args.rounds, [int(c) for c in args.panels.split(",")],
                                      args.platform)
        else:
            lines = measure_idle(stage)
    finally:
        stage.stop()
    print("\n".join(lines))


if __name__ == "__main__":
    main()
