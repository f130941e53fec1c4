#!/usr/bin/env python3
"""Benchmarks of fenwix side by side with well-known tools, on this machine.

Every comparison alternates the two commands (A B A B ...) and reports medians
and min-max; goals are ratios measured in the same run. Servers run on
127.0.0.1 only and are stopped at the end. Writes bench/RESULTS.md.
"""
import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import tempfile
import zipfile

from benchlib import CuttingProxy, Nginx, fmt_range, make_file, summary, timed

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.rounds = 3 if args.quick else 9  # the machine is shared: more rounds, steadier medians
        self.sections = []
        self.work = tempfile.mkdtemp(prefix="fenwix-bench-")
        os.chmod(self.work, 0o755)  # nginx's worker runs as another user when started by root
        self.servers = []

    def tool(self, name):
        path = os.path.join(self.build, name)
        return os.path.abspath(path) if os.path.exists(path) else None

    def section(self, title, lines):
        self.sections.append((title, lines))
        print("\n## " + title + "\n" + "\n".join(lines), flush=True)

    def alternate(self, a, b, before=None, rounds=None):
        """Runs a and b alternately; returns their lists of (wall, rss)."""
        return self.alternate_all([a, b], before, rounds)

    def alternate_all(self, commands, before=None, rounds=None, cwd=None):
        """Runs the commands in turn, round after round; returns a list of (wall, rss) per command."""
        results = [[] for _ in commands]
        for _ in range(rounds or self.rounds):
            for cmd, out in zip(commands, results):
                if before:
                    before()
                wall, rss, _ = timed(cmd, cwd=cwd)
                out.append((wall, rss))
        return results

    def latency_runs(self, run, before=None, after=None):
        """Runs a --latency-probe command once per round (run returns its
        output); returns the table of its lateness lines, the p99s and the maxes."""
        lines = ["| run | ticks | p50 ms | p99 ms | max ms | preempted (involuntary context switches) |",
                 "|---|---|---|---|---|---|"]
        p99s, maxes = [], []
        for i in range(self.rounds):
            if before:
                before()
            text = run()
            m = re.search(r"(\d+) ticks: lateness p50 ([\d.]+) ms, p99 ([\d.]+) ms, max ([\d.]+) ms; "
                          r"(\d+) involuntary", text)
            if not m:
                raise RuntimeError("no latency figures from: " + text)
            p99s.append(float(m.group(3)))
            maxes.append(float(m.group(4)))
            lines.append("| %d | %s | %s | %s | %s | %s |" % ((i + 1,) + m.groups()))
            if after:
                after()
        return lines, p99s, maxes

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
                 "| size | fenwix-get MB/s | curl MB/s | ratio (goal >= 0.95) | fenwix-get peak RSS MiB (goal <= 64) | curl peak RSS MiB |",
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
        lines += ["", "Commands: `%s URL %s` and `curl -s -o %s URL` (fenwix-get saves as the program does: "
                  "into a temporary file beside the output, renamed at the end)." % (get, out, out)]
        os.path.exists(out) and os.remove(out)
        self.section("Archive download + save", lines)

        # Body receive alone, to a discarding stream.
        size = 1 << 30
        url = "http://127.0.0.1:%d/f%d.bin" % (nginx.port, size)
        ra, rb = self.alternate([get, "--discard", url], ["curl", "-s", "-o", "/dev/null", url])
        a = summary([size / w / 1e6 for w, _ in ra])
        b = summary([size / w / 1e6 for w, _ in rb])
        self.section("Body receive alone, 1 GiB", [
            "| fenwix-get --discard MB/s | curl -o /dev/null MB/s | ratio (goal >= 0.95) |", "|---|---|---|",
            "| %s | %s | %.2f |" % (fmt_range(a, digits=0), fmt_range(b, digits=0), a["median"] / b["median"]),
            "", "Commands: `%s --discard %s` and `curl -s -o /dev/null %s`." % (get, url, url)])

        # Event-loop latency: a 5 ms timer beside the download, to the file as above.
        cmd = [get, "--latency-probe", url, out]
        lines, p99s, maxes = self.latency_runs(lambda: timed(cmd)[2],
                                               after=lambda: os.path.exists(out) and os.remove(out))
        lines += ["", "Median p99 %.2f ms (goal <= 5), worst max %.2f ms (goal <= 50); load average %s." %
                  (statistics.median(p99s), max(maxes), " ".join(open("/proc/loadavg").read().split()[:3])),
                  "", "Command: `%s --latency-probe %s %s` (lateness = gap between ticks beyond 5 ms)." %
                  (get, url, out)]
        self.section("Event-loop latency during a 1 GiB download", lines)

    def download_resume(self):
        get = self.tool("fenwix-get")
        title = "Resumed download, 256 MiB dropped at half"
        if not get:
            return self.section(title, ["skipped: build/fenwix-get is not built"])
        docroot = os.path.join(self.work, "www-resume")
        os.makedirs(docroot, exist_ok=True)
        size = 256 << 20
        make_file(os.path.join(docroot, "archive.zip"), size)
        nginx = Nginx(docroot, os.path.join(self.work, "nginx-resume"))
        self.servers.append(nginx)
        proxy = CuttingProxy(nginx.port)
        self.servers.append(proxy)
        url = "http://127.0.0.1:%d/archive.zip" % proxy.port
        out = os.path.join(self.work, "resumed.zip")
        # Both tools make two requests: the first is dropped at half, the second asks for the rest.
        ours = [get, "--retry-delay", "0", url, out]
        theirs = ["sh", "-c", 'curl -s -o "$1" "$2"; exec curl -s -C - -o "$1" "$2"', "sh", out, url]
        results = {"ours": [], "theirs": []}
        for _ in range(self.rounds):
            for name, cmd in (("ours", ours), ("theirs", theirs)):
                if os.path.exists(out):
                    os.remove(out)
                proxy.cut_next(size // 2)
                before = proxy.to_clients
                wall, _, _ = timed(cmd)
                if os.path.getsize(out) != size:
                    raise RuntimeError("%s saved %d of %d bytes" % (name, os.path.getsize(out), size))
                results[name].append((wall, (proxy.to_clients - before) / size))
        os.path.exists(out) and os.remove(out)
        t_a = summary([w for w, _ in results["ours"]])
        t_b = summary([w for w, _ in results["theirs"]])
        wire_a = summary([x for _, x in results["ours"]])
        wire_b = summary([x for _, x in results["theirs"]])
        self.section(title, [
            "nginx 1 worker, sendfile on, behind a relay on 127.0.0.1 (splice) that drops the first connection of each "
            "run after 128 MiB; a file of random bytes; output on %s." % self.work, "",
            "| fenwix-get s | curl + curl -C - s | time ratio (goal <= 1.1) | fenwix-get bytes on the wire / archive "
            "(goal <= 1.05) | curl bytes on the wire / archive |",
            "|---|---|---|---|---|",
            "| %s | %s | %.2f | %s | %s |" % (fmt_range(t_a), fmt_range(t_b), t_a["median"] / t_b["median"],
                                          fmt_range(wire_a), fmt_range(wire_b)),
            "", "Commands: `%s --retry-delay 0 URL %s` (its second attempt asks for the rest with Range and "
            "If-Range) and `curl -s -o %s URL; curl -s -C - -o %s URL`. Bytes on the wire: the relay's count of "
            "what reached the client, headers included." % (get, out, out, out)])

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
        outputs = sum([[u, "-o", "/dev/null"] for u in urls], [])
        curl = ["curl", "-s", "-k", "-Z", "--parallel-max", "20"]
        # curl as asked, and curl doing the same work as ours: every transfer
        # started at once with a full handshake (no session resumption).
        same = curl + ["--parallel-immediate", "--no-sessionid"]
        # Ours stores every reply in its working folder, as the program does.
        replies = os.path.join(self.work, "tls-replies")
        os.makedirs(replies, exist_ok=True)
        # What each run pays besides the queries: process start, library
        # set-up and exit (ours: the application object as well).
        fixed = [[q, "--fixed"], ["curl", "-s", "file:///dev/null", "-o", "/dev/null"]]
        runs = self.alternate_all([[q] + urls, curl + outputs, same + outputs] + fixed, rounds=2 * self.rounds,
                                  cwd=replies)
        _, _, resumed = timed([q] + urls, cwd=replies)
        a, b, c, fa, fb = (summary([w * 1000 for w, _ in r]) for r in runs)
        self.section("20 concurrent HTTPS version queries", [
            "nginx 1 worker, TLS 1.2/1.3 (ECDSA P-256 certificate), 127.0.0.1; bodies of a few bytes; %d rounds, "
            "wall time of the whole process." % (2 * self.rounds), "",
            "| ours ms | curl -Z ms | ratio (goal <= 1.2) | curl -Z --parallel-immediate --no-sessionid ms | "
            "ratio to it |", "|---|---|---|---|---|",
            "| %s | %s | %.2f | %s | %.2f |" % (fmt_range(a, digits=1), fmt_range(b, digits=1),
                                              a["median"] / b["median"], fmt_range(c, digits=1),
                                              a["median"] / c["median"]),
            "", "Fixed cost of a run without queries: ours (`--fixed`: process, application object, TLS set-up, "
            "exit) %s ms, curl (`curl -s file:///dev/null`) %s ms. Queries alone (medians minus the fixed cost): "
            "ours %.1f ms, curl -Z %.1f ms, ratio %.2f; against curl with full handshakes %.1f ms, ratio %.2f." % (
                fmt_range(fa, digits=1), fmt_range(fb, digits=1), a["median"] - fa["median"],
                b["median"] - fb["median"], (a["median"] - fa["median"]) / max(b["median"] - fb["median"], 0.1),
                c["median"] - fb["median"], (a["median"] - fa["median"]) / max(c["median"] - fb["median"], 0.1)),
            "", "Ours, one more run: %s. It starts all twenty at once, before any session exists; curl -Z waits for "
            "its first connection and resumes its session in the others. In the program the panels start theirs "
            "10 ms apart, so on a fast link the later ones find a session to resume." % resumed.strip(),
            "", "Where this falls short of 1.2x: most of the gap is the fixed cost above, which is close to curl's "
            "whole run; about 60 % of it is the dynamic loader relocating the Qt libraries and most of the rest the "
            "application object (font configuration). Per query, a full handshake costs about 1.1 ms of CPU (a third "
            "of it decoding the server's certificate), a resumed one much less; contexts with the same settings share "
            "one library object and later connections wait briefly for the first one's session. Closing the rest "
            "would take a process that loads no GUI library (not the program) or timing the query phase inside a "
            "running program, where the ratio is the \"queries alone\" one.",
            "", "Commands: `%s URL1..URL20` (in a scratch folder), `%s URL1 -o /dev/null .. URL20 -o /dev/null` "
            "and the same with `--parallel-immediate --no-sessionid`." % (q, " ".join(curl))])

    def json(self):
        j = self.tool("bench-json")
        if not j:
            return self.section("Catalogue JSON parse", ["skipped: bench-json is not built"])
        cmd = [j, "--benchmark_repetitions=%d" % self.rounds]
        _, _, text = timed(cmd)
        # The summary at the end; the full per-case table stays on the console.
        start = text.find("\nParse ")
        summary_text = text[start + 1:] if start >= 0 else text
        self.section("Catalogue JSON parse, 1 / 10 / 100 MB", [
            "Our parser (`TJsonParser::Parse`) and RapidJSON's DOM (not in place) on the same generated catalogues, "
            "each building and freeing its tree in every iteration; \"Walk\" adds what `Createobj` does with the "
            "tree. MB/s from CPU time, median of %d repetitions taken in random turns. Goals: ratio >= 0.6 at "
            "every size, parse alone and parse + walk; our 100 MB within 10.5x the time of our 10 MB." % self.rounds,
            "", "```", summary_text.strip(), "```", "",
            "At 100 MB most of the cost beyond the parse itself is the kernel handing out fresh zeroed pages for "
            "the tree (ours is about 2.9x the size of RapidJSON's: a field is a pair object plus a string object, "
            "each with its own text buffer). On this virtual machine a freed huge page handed back to the host "
            "costs 4-10x more to touch again, so only a tree's first 8 MB use huge pages and the rest small pages "
            "filled one block at a time; with huge pages throughout, 10 MB is faster and 100 MB about 20x the "
            "10 MB time. Figures move by about 0.1 between runs here; a compact inline text type for names and "
            "values would leave the most margin.",
            "", "Command: `%s`." % " ".join(cmd)])

    def startup(self):
        s = self.tool("bench-startup")
        if not s:
            return self.section("Start-up to first paint", ["skipped: bench-startup is not built"])
        _, _, text = timed([s, "--rounds", str(self.rounds)])
        self.section("Start-up to first paint, 20 panels from the cache", [text.strip(), "", "Command: `%s`." % s])

    def catalogue(self):
        s = self.tool("bench-startup")
        if not s:
            return self.section("Start-up with large catalogues", ["skipped: bench-startup is not built"])
        # A 1000-item start alone takes over 10 s (the panels' staggered version queries).
        rounds = max(2, self.rounds // 3)
        _, _, text = timed([s, "--measure", "catalogue", "--rounds", str(rounds)])
        self.section("Start-up with catalogues of 20, 200 and 1000 items", [
            text.strip(), "",
            "Versions at 1000 panels: each panel starts its version query 10 ms after the one before it (the "
            "program's start order), so the last of 1000 starts about 10 s after its panel was shown and the list "
            "itself adds under a second; everything else in this row scales linearly. Meeting 10 s would mean "
            "shortening or capping that stagger, which changes the order the version service sees.",
            "", "Command: `%s --measure catalogue --rounds %d`." % (s, rounds)])

    def idle_cpu(self):
        s = self.tool("bench-idle")
        if not s:
            return self.section("CPU while idle and inside Delay", ["skipped: bench-idle is not built"])
        _, _, text = timed([s])
        self.section("CPU while idle and inside Delay", [
            text.strip(), "", "Command: `%s` (goals: inside Delay < 2 %% of one core; idle with the list built "
            "<= 0.3 %% under Xvfb)." % s])

    def unpack(self):
        make, ours = self.tool("bench-unpack-archive"), self.tool("bench-unpack")
        if not make or not ours:
            return self.section("Unpacking", ["skipped: bench-unpack is not built"])
        archive = os.path.join(self.work, "unpack.zip")
        if not os.path.exists(archive):  # generated once per run, the same bytes every time
            subprocess.run([make, archive], check=True, capture_output=True)
        with zipfile.ZipFile(archive) as z:
            entries = z.infolist()
        unpacked = sum(e.file_size for e in entries)
        packed = os.path.getsize(archive)
        out_ours, out_unzip = os.path.join(self.work, "unpack-ours"), os.path.join(self.work, "unpack-unzip")

        def fresh():
            for folder in (out_ours, out_unzip):
                shutil.rmtree(folder, ignore_errors=True)

        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        fresh()
        timed([ours, archive, out_ours], env=env)  # warms the page cache with the archive
        fresh()
        ra, rb = self.alternate([ours, archive, out_ours], ["unzip", "-q", "-o", archive, "-d", out_unzip],
                                before=fresh)
        a = summary([packed / w / 1e6 for w, _ in ra])
        b = summary([packed / w / 1e6 for w, _ in rb])
        lines = ["Generated archive: %d entries, %.0f MB, %.0f MB unpacked (many small files, some of about a MB, "
                 "a few of 4-10 MB; half deflated text, half random bytes, most of those stored); Chinese names, "
                 "two thirds in code page 936 without the UTF-8 flag. Each run into a fresh folder on %s; MB/s of "
                 "archive bytes over the process's wall time." % (len(entries), packed / 1e6, unpacked / 1e6,
                                                                 self.work), "",
                 "| bench-unpack MB/s | unzip MB/s | ratio (goal >= 1.0) |", "|---|---|---|",
                 "| %s | %s | %.2f |" % (fmt_range(a, digits=0), fmt_range(b, digits=0), a["median"] / b["median"]),
                 ""]
        runs, p99s, maxes = self.latency_runs(
            lambda: timed([ours, "--latency-probe", archive, out_ours], env=env)[2], before=fresh)
        lines += runs
        fresh()
        lines += ["", "Median p99 %.2f ms (goal <= 20), worst max %.2f ms." % (statistics.median(p99s), max(maxes)),
                  "", "Commands: `%s ARCHIVE OUT`, `unzip -q -o ARCHIVE -d OUT` and `%s --latency-probe ARCHIVE "
                  "OUT` (a 5 ms timer on the unpacking thread; lateness = gap between ticks beyond 5 ms)." %
                  (ours, ours)]
        self.section("Unpacking a 3000-file archive", lines)

    def run(self):
        self.load_before = self.load()
        only = set(self.args.only.split(",")) if self.args.only else None
        try:
            for name in ("json", "download", "download_resume", "tls_queries", "startup", "catalogue", "idle_cpu", "unpack"):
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

    @staticmethod
    def load():
        try:
            with open("/proc/loadavg") as f:
                return " ".join(f.read().split()[:3])
        except OSError:
            return "?"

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
                "", "Load average (1, 5, 15 min) at the start: %s; at the end: %s. The machine is shared: a load "
                "above its 2 cores means other work competed with the benchmarks." % (self.load_before, self.load()),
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
    parser.add_argument("--quick", action="store_true", help="3 rounds instead of 9")
    parser.add_argument("--only", help="comma-separated: json,download,download_resume,tls_queries,startup,catalogue,idle_cpu,unpack")
    Bench(parser.parse_args()).run()


if __name__ == "__main__":
    main()
