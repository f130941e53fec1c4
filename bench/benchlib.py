"""Helpers shared by the benchmark drivers: loopback ports, timing of a
process (wall time and peak RSS), medians, and nginx on 127.0.0.1."""
import os
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time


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
    """Runs cmd; returns (wall seconds, peak RSS KiB, stdout). The wall time is
    taken around the process (fork to reap), the peak RSS from its rusage, the
    way /usr/bin/time does, but with the clock's full resolution."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out, stderr=err, env=env, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    if proc.returncode != 0:
        raise RuntimeError("command failed (%d): %s\n%s" % (proc.returncode, " ".join(cmd), stderr[-2000:]))
    return wall, usage.ru_maxrss, stdout


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt_range(s, unit="", digits=3):
    f = "%%.%df" % digits
    return (f + "%s (%s-%s)") % (s["median"], unit, f % s["min"], f % s["max"])


class Nginx:
    """nginx on a loopback port serving a folder, with sendfile; optionally TLS."""

    def __init__(self, docroot, work, tls=False, locations=""):
        self.port = free_port()
        self.work = work
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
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
  server { listen %(listen)s; %(ssl)s root %(root)s; %(locations)s }
}
""" % {"work": work, "listen": listen, "ssl": ssl, "root": docroot, "locations": locations})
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


class CuttingProxy:
    """A relay on 127.0.0.1 in front of a local port, for a network that drops
    a transfer: a connection can be cut after a number of bytes towards the
    client. Counts the bytes passed to clients (the bytes on the wire)."""

    def __init__(self, upstream_port):
        self.upstream_port = upstream_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.cuts = []
        self.to_clients = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def cut_next(self, limit):
        """The next connection accepted is cut after limit bytes towards the client."""
        with self.lock:
            self.cuts.append(limit)

    def stop(self):
        self.listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                limit = self.cuts.pop(0) if self.cuts else None
            threading.Thread(target=self._relay, args=(client, limit), daemon=True).start()

    @staticmethod
    def _requests(client, upstream):
        try:
            while True:
                data = client.recv(65536)
                if not data:
                    return
                upstream.sendall(data)
        except OSError:
            pass

    def _relay(self, client, limit):
        upstream = socket.create_connection(("127.0.0.1", self.upstream_port))
        threading.Thread(target=self._requests, args=(client, upstream), daemon=True).start()
        # The reply goes through a pipe with splice, so the relay copies nothing itself.
        r, w = os.pipe()
        passed = 0
        try:
            while limit is None or passed < limit:
                want = 1 << 20 if limit is None else min(1 << 20, limit - passed)
                n = os.splice(upstream.fileno(), w, want)
                if n == 0:
                    break
                while n > 0:
                    m = os.splice(r, client.fileno(), n)
                    n -= m
                    passed += m
                    with self.lock:
                        self.to_clients += m
        except OSError:
            pass
        finally:
            os.close(r)
            os.close(w)
            for s in (client, upstream):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
