"""HTTP requests of the local server: page, static files, startup probe, the library folder,
folder listing and its export, dropped paths, playing a sound, page events."""

import hmac
import json
import os
from http.server import BaseHTTPRequestHandler
from urllib.parse import parse_qs, urlsplit

from tallowby.audio_files import AudioRefused, byte_range, open_sound
from tallowby.audio_listing import ListingError, list_audio_files
from tallowby.dropped_paths import DroppedPathsError, sort_dropped_paths
from tallowby.library import LibraryError
from tallowby.list_export import content_disposition, csv_bytes, file_name, matches

PROBE_PREFIX = "/api/startup-probe/"
MAX_EVENT_BYTES = 64 * 1024
MAX_PATHS_BYTES = 8 * 1024 * 1024
MAX_LIBRARY_BYTES = 64 * 1024
# Everything a folder holds goes into its export, up to this many sounds.
MAX_EXPORT_FILES = 100000
CHUNK_BYTES = 256 * 1024
STATIC_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "static")
STATIC_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/static/app.js": ("app.js", "text/javascript; charset=utf-8"),
    "/static/style.css": ("style.css", "text/css; charset=utf-8"),
}
PAGE_POLICY = ("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
               "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")


class RequestRefused(Exception):
    def __init__(self, status, code, headers=None):
        super().__init__(code)
        self.status = status
        self.code = code
        self.headers = headers


class TallowbyHandler(BaseHTTPRequestHandler):
    """Serves one request; self.server is a TallowbyServer (port, probe_token, event_log,
    library)."""

    server_version = "Tallowby"
    sys_version = ""

    def do_GET(self):
        self._dispatch("GET")

    def do_HEAD(self):
        self._dispatch("HEAD")

    def do_POST(self):
        self._dispatch("POST")

    def version_string(self):
        return self.server_version

    def log_message(self, format, *args):  # noqa: A002 - signature of the base class
        pass

    # Routing

    def _dispatch(self, method):
        # From here until the answer is written, a stop of the server waits for this one.
        self.server.answers.begin()
        self._counted = True
        try:
            self._route(method)
        finally:
            self._answered()

    def _answered(self):
        """The stop no longer waits for this answer."""
        if self._counted:
            self._counted = False
            self.server.answers.end()

    def _route(self, method):
        try:
            self._check_origin()
            path = urlsplit(self.path).path
            if path.startswith(PROBE_PREFIX):
                self._only(method, "GET")
                self._answer_probe(path[len(PROBE_PREFIX):])
            elif path in STATIC_FILES:
                self._only(method, "GET")
                self._send_static(*STATIC_FILES[path])
            elif path == "/api/list":
                self._only(method, "GET")
                self._send_listing()
            elif path == "/api/library":
                self._only(method, "GET", "POST")
                if method == "GET":
                    self._send_library()
                else:
                    self._choose_library()
            elif path == "/api/audio":
                self._only(method, "GET", "HEAD")
                self._check_own_page()
                self._send_sound()
            elif path == "/api/export":
                self._only(method, "GET")
                self._check_own_page()
                self._send_export()
            elif path == "/api/paths":
                self._only(method, "POST")
                self._sort_paths()
            elif path == "/api/event":
                self._only(method, "POST")
                self._receive_event()
            else:
                raise RequestRefused(404, "not_found")
        except RequestRefused as refusal:
            self._send_json(refusal.status, {"error": refusal.code}, refusal.headers)

    def _own_origin(self):
        return "127.0.0.1:%d" % self.server.port

    def _check_origin(self):
        # A page reached through another host name (DNS rebinding) or another
        # site's script must not talk to this server.
        hosts = self.headers.get_all("Host") or []
        if hosts != [self._own_origin()]:
            raise RequestRefused(421, "wrong_host")
        origins = self.headers.get_all("Origin") or []
        if origins and origins != ["http://" + self._own_origin()]:
            raise RequestRefused(403, "wrong_origin")

    def _check_own_page(self):
        # Any site's page may embed a sound of another origin (a media request carries no
        # Origin), and time how it loads: one in the browser could tell which sounds the
        # library holds. Where the browser says who asks, only this page (or the user, who
        # typed the address) is answered.
        site = self.headers.get_all("Sec-Fetch-Site") or []
        if site and site != ["same-origin"] and site != ["none"]:
            raise RequestRefused(403, "cross_site")

    def _only(self, method, *allowed):
        if method not in allowed:
            raise RequestRefused(405, "method_not_allowed", {"Allow": ", ".join(allowed)})

    def _query_value(self, name, required=True):
        """The one value of the query's parameter name ("" without it, when not required)."""
        query = parse_qs(urlsplit(self.path).query, keep_blank_values=True)
        values = query.get(name, [])
        if not values and not required:
            return ""
        if len(values) != 1:
            raise RequestRefused(400, "missing_" + name)
        return values[0]

    # Endpoints

    def _answer_probe(self, token):
        expected = self.server.probe_token
        # The request line is decoded as ISO-8859-1, so this encoding gives its bytes back.
        given = token.encode("iso-8859-1", "replace")
        if expected and hmac.compare_digest(given, expected):
            self._send(204, b"", None)
        else:
            raise RequestRefused(404, "not_found")

    def _send_static(self, name, content_type):
        try:
            with open(os.path.join(STATIC_DIR, name), "rb") as stream:
                body = stream.read()
        except OSError:
            raise RequestRefused(500, "missing_page") from None
        extra = {"Content-Security-Policy": PAGE_POLICY} if name.endswith(".html") else {}
        self._send(200, body, content_type, extra)

    def _listing(self, limit=None):
        # A walk through a large tree (a whole disk, a network share) can take long, and its
        # answer is of no use to a window that is closing: the stop does not wait for it.
        self._answered()
        try:
            return list_audio_files(self._query_value("dir"), limit)
        except ListingError as error:
            self._send_json(error.status, {"error": error.code, "message": error.message})
            return None

    def _send_listing(self):
        listing = self._listing()
        if listing is not None:
            self._send_json(200, listing)

    def _send_export(self):
        needle = self._query_value("q", required=False).strip().lower()
        listing = self._listing(MAX_EXPORT_FILES)
        if listing is None:
            return
        body = csv_bytes([item for item in listing["files"] if matches(item, needle)])
        self._send(200, body, "text/csv; charset=utf-8",
                   {"Content-Disposition": content_disposition(file_name(listing["dir"]))})

    def _send_library(self):
        self._send_json(200, {"dir": self.server.library.folder()})

    def _choose_library(self):
        body = self._read_json(MAX_LIBRARY_BYTES)
        if not isinstance(body, dict) or list(body) != ["dir"]:
            raise RequestRefused(400, "invalid_dir")
        try:
            remembered = self.server.library.choose(body["dir"])
        except LibraryError as error:
            raise RequestRefused(error.status, error.code) from None
        self._send_json(200, {"dir": body["dir"], "remembered": remembered})

    def _send_sound(self):
        try:
            fd, size, content_type = open_sound(self._query_value("path"), self.server.library)
        except AudioRefused as refusal:
            raise RequestRefused(refusal.status, refusal.code) from None
        with os.fdopen(fd, "rb") as stream:
            try:
                wanted = byte_range(self.headers.get("Range"), size)
            except AudioRefused:
                raise RequestRefused(416, "range_not_satisfiable",
                                     {"Content-Range": "bytes */%d" % size}) from None
            first, last = wanted if wanted is not None else (0, size - 1)
            headers = {"Accept-Ranges": "bytes"}
            if wanted is not None:
                headers["Content-Range"] = "bytes %d-%d/%d" % (first, last, size)
            self._send_head(206 if wanted is not None else 200, content_type, last - first + 1, headers)
            # A sound is read by the player as it plays, which can take as long as the
            # sound lasts: the stop does not wait for it.
            self._answered()
            if self.command == "HEAD":
                return
            stream.seek(first)
            left = last - first + 1
            while left > 0:
                chunk = stream.read(min(CHUNK_BYTES, left))
                if not chunk:
                    break  # the file became shorter meanwhile; the connection ends short
                try:
                    self.wfile.write(chunk)
                except OSError:
                    return  # the player went on to another part, or away
                left -= len(chunk)

    def _sort_paths(self):
        body = self._read_json(MAX_PATHS_BYTES)
        if not isinstance(body, dict) or list(body) != ["paths"]:
            raise RequestRefused(400, "invalid_paths")
        try:
            sorted_paths = sort_dropped_paths(body["paths"])
        except DroppedPathsError as error:
            raise RequestRefused(error.status, error.code) from None
        # What the user dropped or opened may be played.
        self.server.library.give(sorted_paths["folders"], [item["path"] for item in sorted_paths["files"]])
        self._send_json(200, sorted_paths)

    def _receive_event(self):
        event = self._read_json(MAX_EVENT_BYTES)
        if (not isinstance(event, dict) or not isinstance(event.get("type"), str)
                or not event["type"] or len(event["type"]) > 100):
            raise RequestRefused(400, "invalid_event")
        self.server.event_log.append(event["type"], event.get("detail"))
        self._send(204, b"", None)

    def _read_json(self, limit):
        """The request's JSON body, of at most limit bytes."""
        if self.headers.get("Transfer-Encoding"):
            raise RequestRefused(411, "length_required")
        length_text = self.headers.get("Content-Length", "")
        if not length_text.isdigit():
            raise RequestRefused(411, "length_required")
        length = int(length_text)
        if length > limit:
            raise RequestRefused(413, "too_large")
        content_type = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if content_type != "application/json":
            raise RequestRefused(415, "json_required")
        try:
            return json.loads(self.rfile.read(length).decode("utf-8"))
        except ValueError:
            raise RequestRefused(400, "invalid_json") from None

    # Responses

    def _send_json(self, status, value, extra_headers=None):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self._send(status, body, "application/json; charset=utf-8", extra_headers)

    def _send(self, status, body, content_type, extra_headers=None):
        self._send_head(status, content_type, None if status == 204 else len(body), extra_headers)
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def _send_head(self, status, content_type, length, extra_headers=None):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Content-Type-Options", "nosniff")
        self.send_header("Referrer-Policy", "no-referrer")
        for name, value in (extra_headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
