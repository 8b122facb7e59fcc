"""The loopback stand-in of the course site.

Serves the service origin http://127.0.0.1:18707 (the address that the end-to-end program is
built with; the build setting TOLVAREN_E2E_PORT moves it, and the tests then find it in the
environment variable of that name) and a second, cross-origin site on the next port. With
proxy=True it also runs a forward proxy on the port after that, through which any other host name (a listed video
service, say) is served from the same routes, so that those hosts can be reached without
touching name resolution.

Every request is recorded with its headers. Pages report what they saw by POSTing JSON to
/__report on their own origin (see pages/report.js); tests wait for those reports.

Built-in routes on every origin:
  POST /__report                record a report (any JSON body)
  GET  /pages/<file>            a file of tests/e2e/pages/
  GET  /__download/<name>       an attachment of ?size= bytes (default 4096), named ?name=
                                (default <name>); ?body=text makes it compressible text,
                                ?encoding=gzip sends it gzip-encoded; with ?fail=1 the
                                connection is reset half-way, with ?fail=close it is closed
                                half-way (either way the download fails); ?pause= seconds
                                between the halves; ?hold=1 sends no byte of the body before
                                the pause; ?body=random makes it incompressible
Built-in pages of the service origin: "/", "/workspace", "/manifest.webmanifest",
"/dang-nhap-app/bat-dau", "/dang-nhap-app/nhan", "/ung-dung". Anything else answers 404
with no body, unless a test routes it (Site.route) or asks for a status (Site.answer).
"""

import errno
import gzip
import hashlib
import html
import http.server
import json
import os
import socket
import struct
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES_DIR = os.path.join(HERE, "pages")

HOST = "127.0.0.1"
PRIMARY_PORT = int(os.environ.get("TOLVAREN_E2E_PORT", "18707"))
SECONDARY_PORT = PRIMARY_PORT + 1
PROXY_PORT = PRIMARY_PORT + 2
PRIMARY = f"http://{HOST}:{PRIMARY_PORT}"
SECONDARY = f"http://{HOST}:{SECONDARY_PORT}"
PROXY = f"http://{HOST}:{PROXY_PORT}"

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8",
                 headers=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.content_type = content_type
        self.headers = dict(headers or {})


def page(title, body="", head=""):
    """A small HTML page that reports its load to the site."""
    return Response(body=(
        "<!doctype html><html><head><meta charset='utf-8'>"
        f"<title>{html.escape(title)}</title>{head}"
        "<script src='/pages/report.js'></script></head>"
        f"<body><h1>{html.escape(title)}</h1>{body}</body></html>"))


class Request:
    def __init__(self, method, origin, target, headers, body, port, via_proxy):
        self.method = method
        self.origin = origin
        self.target = target  # path and query as requested
        parts = urllib.parse.urlsplit(target)
        self.path = parts.path
        self.query = parts.query
        self.params = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        self.headers = {k.lower(): v for k, v in headers.items()}
        self.body = body
        self.port = port
        self.via_proxy = via_proxy
        self.time = time.time()

    @property
    def url(self):
        return self.origin + self.target

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def as_dict(self):
        return {"method": self.method, "url": self.url, "headers": self.headers,
                "via_proxy": self.via_proxy, "time": self.time}

    def __repr__(self):
        return f"<{self.method} {self.url}>"


class _Handler(http.server.BaseHTTPRequestHandler):
    server_version = "TolvarenStandIn/1"

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        pass

    def _handle(self):
        site = self.server.site
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        via_proxy = self.path.startswith("http://")
        if via_proxy:
            parts = urllib.parse.urlsplit(self.path)
            origin = f"{parts.scheme}://{parts.netloc}"
            target = urllib.parse.urlunsplit(("", "", parts.path or "/", parts.query, ""))
        else:
            origin = "http://" + (self.headers.get("Host") or f"{HOST}:{self.server.port}")
            target = self.path
        request = Request(self.command, origin, target, self.headers, body, self.server.port,
                          via_proxy)
        site._record(request)
        response = site._respond(request)
        if isinstance(response, _Truncated):
            _send_truncated(self, response)
            return
        if isinstance(response, Streamed):
            _send_streamed(self, response)
            return
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", str(len(response.body)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Access-Control-Allow-Origin", "*")
        for key, value in response.headers.items():
            self.send_header(key, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(response.body)

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _handle

    def do_OPTIONS(self):
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.end_headers()

    def do_CONNECT(self):
        # Secure tunnels are not served: the stand-in has no certificates.
        self.send_response(502)
        self.end_headers()


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, site, port):
        self.site = site
        self.port = port
        super().__init__((HOST, port), _Handler)


class Site:
    """The stand-in site: start() before the program starts, stop() after it has ended."""

    def __init__(self, proxy=False, pages_dir=PAGES_DIR):
        self.pages_dir = pages_dir
        self.ports = [PRIMARY_PORT, SECONDARY_PORT] + ([PROXY_PORT] if proxy else [])
        self._servers = {}
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._requests = []
        self._reports = []
        self._routes = {}  # (origin, path) -> Response or callable(Request) -> Response
        self._install_defaults()

    # -- serving

    def start(self):
        for port in self.ports:
            self.accept(port)

    def stop(self):
        for port in list(self._servers):
            self.refuse(port)

    def refuse(self, port=PRIMARY_PORT):
        """Stops listening on the port: connections to it are refused until accept()."""
        server = self._servers.pop(port, None)
        if server:
            server.shutdown()
            server.server_close()

    def accept(self, port=PRIMARY_PORT, wait=60.0):
        """Listens on the port again. A port still held by another run (someone's test by
        hand, say) is waited for up to `wait` seconds."""
        if port in self._servers:
            return
        deadline = time.monotonic() + wait
        while True:
            try:
                server = _Server(self, port)
                break
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() >= deadline:
                    raise
                time.sleep(0.5)
        threading.Thread(target=server.serve_forever, name=f"site-{port}", daemon=True).start()
        self._servers[port] = server

    # -- routes

    def route(self, path, response, origin=PRIMARY):
        """Answers GET/POST of `path` on `origin` with a Response or callable(Request)."""
        with self._lock:
            self._routes[(origin, path)] = response

    def answer(self, path, status, origin=PRIMARY):
        """Answers `path` with an empty response of `status` (404, 500, ...)."""
        self.route(path, Response(status=status), origin)

    def url(self, path="/", origin=PRIMARY):
        return origin + path

    def _install_defaults(self):
        manifest = {"name": "Tolvaren", "short_name": "Tolvaren", "start_url": "/workspace",
                    "display": "standalone"}
        defaults = {
            "/": page("Tolvaren"),
            "/workspace": page("Góc học tập"),
            "/manifest.webmanifest": Response(body=json.dumps(manifest),
                                              content_type="application/manifest+json"),
            "/dang-nhap-app/bat-dau": page("Đăng nhập"),
            "/dang-nhap-app/nhan": lambda r: page("Nhận vé", html.escape(r.params.get("ve", ""))),
            "/ung-dung": page("Tải ứng dụng"),
        }
        for path, response in defaults.items():
            self._routes[(PRIMARY, path)] = response

    def _respond(self, request):
        with self._lock:
            handler = self._routes.get((request.origin, request.path))
        if handler is not None:
            return handler(request) if callable(handler) else handler
        if request.path == "/__report" and request.method == "POST":
            try:
                report = request.json()
            except ValueError:
                return Response(status=400)
            report["origin"] = request.origin
            report["time"] = request.time
            with self._changed:
                self._reports.append(report)
                self._changed.notify_all()
            return Response(status=204)
        if request.path.startswith("/pages/"):
            return self._page_file(request.path[len("/pages/"):])
        if request.path.startswith("/__download/"):
            return self._download(request)
        return Response(status=404)

    def _page_file(self, name):
        path = os.path.normpath(os.path.join(self.pages_dir, name))
        if not path.startswith(self.pages_dir + os.sep) or not os.path.isfile(path):
            return Response(status=404)
        with open(path, "rb") as f:
            body = f.read()
        content_type = CONTENT_TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        return Response(body=body, content_type=content_type)

    def _download(self, request):
        name = request.params.get("name") or os.path.basename(request.path)
        size = int(request.params.get("size", "4096"))
        if request.params.get("body") == "text":
            body = (b"bai tap so " * (size // 11 + 1))[:size]  # compresses well
        elif request.params.get("body") == "random":
            # Incompressible: gzip makes it longer than it is.
            body = b"".join(hashlib.sha256(b"%d" % i).digest() for i in range(size // 32 + 1))
            body = body[:size]
        else:
            body = bytes((i * 7) % 251 for i in range(size))
        headers = {"Content-Disposition":
                   "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe="")}
        if request.params.get("encoding") == "gzip":
            body = gzip.compress(body)
            headers["Content-Encoding"] = "gzip"
        fail = request.params.get("fail")
        pause = float(request.params.get("pause", "0"))
        split = 0 if request.params.get("hold") else len(body) // 2
        if fail not in ("1", "close"):
            if pause:
                return _Truncated(body, headers, ending="complete", pause=pause, split=split)
            return Response(body=body, content_type="application/octet-stream", headers=headers)
        # Promise the whole file, send a part, then drop the connection: reset it (fail=1) or
        # close it in good order (fail=close), which a client might take for the end.
        return _Truncated(body, headers, ending="reset" if fail == "1" else "close",
                          pause=pause or 1.0)

    # -- what happened

    def _record(self, request):
        with self._changed:
            self._requests.append(request)
            self._changed.notify_all()

    def requests(self, origin=None, path=None, method=None):
        with self._lock:
            found = list(self._requests)
        return [r for r in found
                if (origin is None or r.origin == origin) and (path is None or r.path == path)
                and (method is None or r.method == method)]

    def reports(self, kind=None):
        with self._lock:
            found = list(self._reports)
        return [r for r in found if kind is None or r.get("kind") == kind]

    def _wait(self, collect, timeout, message):
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                self._lock.release()
                try:
                    found = collect()
                finally:
                    self._lock.acquire()
                if found:
                    return found
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError(f"timed out after {timeout:.0f} s waiting for {message}")
                self._changed.wait(min(remaining, 0.5))

    def wait_request(self, path, origin=PRIMARY, timeout=60.0, since=0.0):
        """The first request of `path` on `origin` made after `since` (a time.time())."""
        def collect():
            return [r for r in self.requests(origin, path) if r.time >= since]
        return self._wait(collect, timeout, f"a request of {origin}{path}")[0]

    def wait_report(self, kind="load", match=None, timeout=60.0, since=0.0):
        """The first report of `kind` (after `since`) for which match(report) holds."""
        def collect():
            return [r for r in self.reports(kind)
                    if r.get("time", 0) >= since and (match is None or match(r))]
        return self._wait(collect, timeout, f"a {kind!r} report")[0]


class _Truncated(Response):
    """A response that sends half its body, waits, and then ends: with the other half
    ("complete"), or cut short by resetting ("reset") or closing ("close") the connection."""

    def __init__(self, body, headers, ending="reset", pause=1.0, split=None):
        super().__init__(body=body, content_type="application/octet-stream", headers=headers)
        self.ending = ending
        self.pause = pause
        self.split = len(body) // 2 if split is None else split


def _send_truncated(handler, response):
    handler.send_response(200)
    handler.send_header("Content-Type", response.content_type)
    handler.send_header("Content-Length", str(len(response.body)))
    for key, value in response.headers.items():
        handler.send_header(key, value)
    handler.end_headers()
    half = response.split
    handler.wfile.write(response.body[:half])
    handler.wfile.flush()
    # The client has begun the download by now.
    time.sleep(response.pause)
    if response.ending == "complete":
        handler.wfile.write(response.body[half:])
        handler.wfile.flush()
        return
    handler.close_connection = True
    if response.ending == "reset":
        # Linger 0: close() sends a reset instead of an orderly end.
        handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
    else:
        handler.connection.shutdown(socket.SHUT_RDWR)
    handler.connection.close()


class Streamed(Response):
    """A response whose body comes in parts, each (seconds to wait first, text or bytes); no
    length is announced, and the connection closes after the last part."""

    def __init__(self, parts, content_type="text/html; charset=utf-8", headers=None):
        super().__init__(content_type=content_type, headers=headers)
        self.parts = [(delay, p.encode() if isinstance(p, str) else p) for delay, p in parts]


def _send_streamed(handler, response):
    handler.send_response(response.status)
    handler.send_header("Content-Type", response.content_type)
    handler.send_header("Cache-Control", "no-store")
    for key, value in response.headers.items():
        handler.send_header(key, value)
    handler.end_headers()
    for delay, part in response.parts:
        time.sleep(delay)
        handler.wfile.write(part)
        handler.wfile.flush()
    handler.close_connection = True


if __name__ == "__main__":
    # Serves the stand-in by hand, for looking at the program outside the tests.
    site = Site(proxy=True)
    site.start()
    print(f"serving {PRIMARY}, {SECONDARY} and the proxy {PROXY}; Ctrl-C ends")
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        site.stop()
