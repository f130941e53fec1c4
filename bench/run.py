#!/usr/bin/env python3
"""Benchmarks of fenwix side by side with well-known tools, on this machine.

Every comparison alternates the two commands (A B A B ...) and reports medians
and min-max; goals are ratios measured in the same run. Servers run on
127.0.0.1 only and are stopped at the end. Writes bench/RESULTS.md.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, deadline=10.0):
    end = time.time() + deadline
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def timed(cmd, env=None, cwd=None):
    """Runs cmd under /usr/bin/time; returns (wall seconds, peak RSS KiB, stdout)."""
    fmt = "@@TIME %e %M %U %S"
    proc = subprocess.run(["/usr/bin/time", "-f", fmt] + cmd, capture_output=True, text=True,
                          env=env, cwd=cwd)
    if proc.returncode != 0:
        raise RuntimeError("command failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), proc.stderr[-2000:]))
    m = re.search(r"@@TIME ([\d.]+) (\d+) ([\d.]+) ([\d.]+)", proc.stderr)
    return float(m.group(1)), int(m.group(2)), proc.stdout


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt_range(s, unit="", digits=3):
    f = "%%.%df" % digits
    return (f + "%s (%s-%s)") % (s["median"], unit, f % s["min"], f % s["max"])


class Nginx:
    """nginx on a loopback port serving a folder, with sendfile; optionally TLS."""

    def __init__(self, docroot, work, tls=False):
        self.port = free_port()
        self.work = work
        conf = os.path.join(work, "nginx.conf")
        listen = "127.0.0.1:%d" % self.port
        ssl = ""
        if tls:
            key, crt = os.path.join(work, "key.pem"), os.path.join(work, "crt.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=127.0.0.1"],
                           check=True, capture_output=True)
            listen += " ssl"
            ssl = "ssl_certificate %s; ssl_certificate_key %s; ssl_protocols TLSv1.2 TLSv1.3;" % (crt, key)
        with open(conf, "w") as f:
            f.write("""
daemon off; worker_processes 1; pid %(work)s/nginx.pid; error_log %(work)s/error.log;
events { worker_connections 256; }
http {
  access_log off; sendfile on; tcp_nopush on; keepalive_timeout 30;
  client_body_temp_path %(work)s/tmp; proxy_temp_path %(work)s/tmp; fastcgi_temp_path %(work)s/tmp;
  uwsgi_temp_path %(work)s/tmp; scgi_temp_path %(work)s/tmp;
  types { application/json json; application/zip zip; }
  default_type application/octet-stream;
  server { listen %(listen)s; %(ssl)s root %(root)s; }
}
""" % {"work": work, "listen": listen, "ssl": ssl, "root": docroot})
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
        self.proc = subprocess.Popen(["nginx", "-c", conf, "-p", work], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        if not wait_port(self.port):
            self.stop()
            raise RuntimeError("nginx did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGQUIT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def make_file(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size >> 20):
            f.write(block)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.rounds = 3 if args.quick else 5
        self.sections = []
        self.work = tempfile.mkdtemp(prefix="fenwix-bench-")
        self.servers = []

    def tool(self, name):
        path = os.path.join(self.build, name)
        return path if os.path.exists(path) else None

    def section(self, title, lines):
        self.sections.append((title, lines))
        print("\n## " + title + "\n" + "\n".join(lines), flush=True)

    def alternate(self, a, b, before=None):
        """Runs a and b alternately; returns their lists of (wall, rss)."""
        ra, rb = [], []
        for _ in range(self.rounds):
            for cmd, out in ((a, ra), (b, rb)):
                if before:
                    before()
                wall, rss, _ = timed(cmd)
                out.append((wall, rss))
        return ra, rb

    # -- benchmarks --------------------------------------------------------

    def download(self):
        get = self.tool("fenwix-get")
        if not get:
            return self.section("Archive download + save", ["skipped: build/fenwix-get is not built"])
        docroot = os.path.join(self.work, "www")
        os.makedirs(docroot, exist_ok=True)
        sizes = [256 << 20, 1 << 30]
        for size in sizes:
            make_file(os.path.join(docroot, "f%d.bin" % size), size)
        nginx = Nginx(docroot, os.path.join(self.work, "nginx-http"))
        self.servers.append(nginx)
        lines = ["nginx 1 worker, sendfile on, 127.0.0.1:%d; files of random bytes; output on %s." %
                 (nginx.port, self.work), "",
                 "| size | fenwix-get MB/s | curl MB/s | ratio (goal >= 0.9) | fenwix-get peak RSS MiB (goal <= 64) | curl peak RSS MiB |",
                 "|---|---|---|---|---|---|"]
        out = os.path.join(self.work, "out.bin")
        for size in sizes:
            url = "http://127.0.0.1:%d/f%d.bin" % (nginx.port, size)
            ours = [get, url, out]
            theirs = ["curl", "-s", "-o", out, url]
            ra, rb = self.alternate(ours, theirs, before=lambda: os.path.exists(out) and os.remove(out))
            mbps_a = summary([size / w / 1e6 for w, _ in ra])
            mbps_b = summary([size / w / 1e6 for w, _ in rb])
            rss_a = summary([r / 1024 for _, r in ra])
            rss_b = summary([r / 1024 for _, r in rb])
            lines.append("| %d MiB | %s | %s | %.2f | %s | %s |" % (
                size >> 20, fmt_range(mbps_a, digits=0), fmt_range(mbps_b, digits=0),
                mbps_a["median"] / mbps_b["median"], fmt_range(rss_a, digits=1), fmt_range(rss_b, digits=1)))
        lines += ["", "Commands: `%s URL %s` and `curl -s -o %s URL`." % (get, out, out)]
        os.path.exists(out) and os.remove(out)
        self.section("Archive download + save", lines)

        # Body receive alone, to a discarding stream.
        size = 1 << 30
        url = "http://127.0.0.1:%d/f%d.bin" % (nginx.port, size)
        ra, rb = self.alternate([get, "--discard", url], ["curl", "-s", "-o", "/dev/null", url])
        a = summary([size / w / 1e6 for w, _ in ra])
        b = summary([size / w / 1e6 for w, _ in rb])
        self.section("Body receive alone, 1 GiB", [
            "| fenwix-get --discard MB/s | curl -o /dev/null MB/s | ratio (goal >= 0.8) |", "|---|---|---|",
            "| %s | %s | %.2f |" % (fmt_range(a, digits=0), fmt_range(b, digits=0), a["median"] / b["median"]),
            "", "Commands: `%s --discard %s` and `curl -s -o /dev/null %s`." % (get, url, url)])

        lat = self.tool("bench-latency")
        if lat:
            _, _, text = timed([get, "--latency-probe", url, "/dev/null"])
            self.section("Event-loop latency during a 1 GiB download", [text.strip(), "",
                         "Command: `%s --latency-probe %s /dev/null` (goal p99 <= 20 ms, max <= 100 ms)." % (get, url)])

    def tls_queries(self):
        q = self.tool("bench-tls-queries")
        if not q:
            return self.section("20 concurrent HTTPS version queries", ["skipped: bench-tls-queries is not built"])
        docroot = os.path.join(self.work, "tls-www")
        os.makedirs(docroot, exist_ok=True)
        for i in range(20):
            with open(os.path.join(docroot, "v%d.json" % i), "w") as f:
                f.write('"1.0.0.%d"' % i)
        nginx = Nginx(docroot, os.path.join(self.work, "nginx-tls"), tls=True)
        self.servers.append(nginx)
        urls = ["https://127.0.0.1:%d/v%d.json" % (nginx.port, i) for i in range(20)]
        ra, rb = self.alternate([q] + urls, ["curl", "-s", "-k", "-Z", "--parallel-max", "20", "-o", "/dev/null"] +
                                sum([[u, "-o", "/dev/null"] for u in urls[1:]], [urls[0]]))
        a = summary([w * 1000 for w, _ in ra])
        b = summary([w * 1000 for w, _ in rb])
        self.section("20 concurrent HTTPS version queries", [
            "| ours ms | curl -Z ms | ratio (goal <= 1.2) |", "|---|---|---|",
            "| %s | %s | %.2f |" % (fmt_range(a, digits=1), fmt_range(b, digits=1), a["median"] / b["median"]),
            "", "Commands: `%s URL1..URL20` and `curl -s -k -Z --parallel-max 20 URL1..URL20`." % q])

    def json(self):
        j = self.tool("bench-json")
        if not j:
            return self.section("Catalogue JSON parse", ["skipped: bench-json is not built"])
        _, _, text = timed([j])
        self.section("Catalogue JSON parse", [text.strip(), "", "Command: `%s`." % j])

    def startup(self):
        s = self.tool("bench-startup")
        if not s:
            return self.section("Start-up to first paint", ["skipped: bench-startup is not built"])
        _, _, text = timed([s, "--rounds", str(self.rounds)])
        self.section("Start-up to first paint, 20 panels from the cache", [text.strip(), "", "Command: `%s`." % s])

    def idle_cpu(self):
        s = self.tool("bench-idle")
        if not s:
            return self.section("CPU while idle and inside Delay", ["skipped: bench-idle is not built"])
        _, _, text = timed([s])
        self.section("CPU while idle and inside Delay", [text.strip(), "", "Command: `%s` (goal < 2 %% of one core)." % s])

    def run(self):
        only = set(self.args.only.split(",")) if self.args.only else None
        try:
            for name in ("json", "download", "tls_queries", "startup", "idle_cpu"):
                if only and name not in only:
                    continue
                try:
                    getattr(self, name)()
                except Exception as e:  # one failing benchmark must not hide the others
                    self.section(name, ["failed: %s" % e])
        finally:
            for s in self.servers:
                s.stop()
            shutil.rmtree(self.work, ignore_errors=True)
        self.write()

    def write(self):
        mem = "?"
        try:
            with open("/proc/meminfo") as f:
                mem = "%.0f GiB" % (int(f.readline().split()[1]) / 1024 / 1024)
        except OSError:
            pass
        cpu = platform.processor() or "?"
        try:
            with open("/proc/cpuinfo") as f:
                for line in f:
                    if line.startswith("model name"):
                        cpu = line.split(":", 1)[1].strip()
                        break
        except OSError:
            pass
        head = ["# Benchmark results", "",
                "Date: %s. Machine: %s, %d cores, %s memory, %s. Each comparison alternates the two commands "
                "(A B A B, %d rounds each) in one run; figures are medians with min-max." %
                (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), cpu, os.cpu_count(), mem,
                 platform.platform(), self.rounds),
                "", "Reproduce: `scripts/bench` (all) or `scripts/bench --only NAME`."]
        body = []
        for title, lines in self.sections:
            body += ["", "## " + title, ""] + lines
        with open(os.path.join(HERE, "RESULTS.md"), "w") as f:
            f.write("\n".join(head + body) + "\n")
        print("\nwrote bench/RESULTS.md")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    parser.add_argument("--quick", action="store_true", help="3 rounds instead of 5")
    parser.add_argument("--only", help="comma-separated: json,download,tls_queries,startup,idle_cpu")
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
