"""The server's HTTP answers: startup probe, page, host check, folder listing and page events."""

import http.client
import json
import os
import tempfile
import unittest
from urllib.parse import quote

from tallowby.tests.server_process import WAIT_SECONDS, ServerProcess, server_environment

TOKEN = "0123456789abcdef0123456789abcdef"
KINDS = ["directory", "audio_file", "catalog_file", "catalog_parent",
         "catalog_activation", "catalog_save", "save_wav"]


class RunningServer:
    """A server process started for a test class, with its own lock and event log."""

    def __init__(self, **values):
        self.folder = tempfile.TemporaryDirectory()
        self.event_log = os.path.join(self.folder.name, "events.jsonl")
        env = server_environment(os.path.join(self.folder.name, "server.lock"),
                                 TALLOWBY_EVENT_LOG=self.event_log, **values)
        self.process = ServerProcess(env)
        self.port = self.process.wait_for_announcement()[1]

    def request(self, method, path, body=None, headers=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT_SECONDS)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, response.getheaders(), response.read()
        finally:
            connection.close()

    def events(self):
        if not os.path.exists(self.event_log):
            return []
        with open(self.event_log, encoding="utf-8") as stream:
            return [json.loads(line) for line in stream]

    def close(self):
        self.process.close()
        self.folder.cleanup()


def header(headers, name):
    values = [value for key, value in headers if key.lower() == name.lower()]
    return values[0] if len(values) == 1 else None


class ServerTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = RunningServer(TALLOWBY_STARTUP_PROBE=TOKEN)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()


class ProbeTest(ServerTestCase):
    def test_only_the_exact_token_passes(self):
        cases = [
            ("/api/startup-probe/" + TOKEN, 204),
            ("/api/startup-probe/" + TOKEN + "?check=1", 204),
            ("/api/startup-probe/" + TOKEN.upper(), 404),
            ("/api/startup-probe/" + TOKEN[:-1], 404),
            ("/api/startup-probe/" + TOKEN + "0", 404),
            ("/api/startup-probe/" + TOKEN + "/", 404),
            ("/api/startup-probe/", 404),
            ("/api/startup-probe", 404),
        ]
        for path, status in cases:
            with self.subTest(path=path):
                answer, headers, body = self.server.request("GET", path)
                self.assertEqual(answer, status)
                if status == 204:
                    self.assertEqual(body, b"")
                    self.assertIsNone(header(headers, "Location"))

    def test_probe_accepts_only_get(self):
        status, headers, _ = self.server.request("POST", "/api/startup-probe/" + TOKEN, body=b"")
        self.assertEqual(status, 405)
        self.assertEqual(header(headers, "Allow"), "GET")


class ProbeWithoutTokenTest(unittest.TestCase):
    def test_no_probe_passes_without_a_token(self):
        for value in (None, ""):
            with self.subTest(token=value):
                server = RunningServer(TALLOWBY_STARTUP_PROBE=value)
                self.addCleanup(server.close)
                for path in ("/api/startup-probe/", "/api/startup-probe/" + TOKEN):
                    self.assertEqual(server.request("GET", path)[0], 404, path)


class PageTest(ServerTestCase):
    def test_page_is_utf8_html_with_the_bridge_controls(self):
        status, headers, body = self.server.request("GET", "/")
        self.assertEqual(status, 200)
        self.assertEqual(header(headers, "Content-Type"), "text/html; charset=utf-8")
        page = body.decode("utf-8")
        self.assertIn("TESKAR DUDIV", page)
        self.assertIn('<meta charset="utf-8">', page)
        self.assertIn('<input type="search" id="search"', page)
        self.assertIn('<script src="/static/app.js" defer></script>', page)
        for element in ['id="log"', 'id="focus-count"', 'id="files"', 'id="dropped"', 'id="drop-status"']:
            self.assertIn(element, page)
        for kind in KINDS:
            self.assertIn('id="btn-%s" data-kind="%s"' % (kind, kind), page)
            self.assertIn('id="result-%s"' % kind, page)

    def test_script_and_style_are_served_with_their_types(self):
        cases = [
            ("/static/app.js", "text/javascript; charset=utf-8",
             ["messageHandlers", "tallowby", '"tallowby-file-dialog"',
              '"tallowby-focus-search"', '"/api/event"', '"/api/list?dir="',
              '"tallowby-drag"', '"tallowby-drop"', '"tallowby-drag-end"', '"/api/paths"']),
            ("/static/style.css", "text/css; charset=utf-8", ["#log"]),
        ]
        for path, content_type, fragments in cases:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(header(headers, "Content-Type"), content_type)
                for fragment in fragments:
                    self.assertIn(fragment, body.decode("utf-8"))

    def test_unknown_paths_and_methods_are_refused(self):
        cases = [("GET", "/index.html", 404), ("GET", "/static/../server.py", 404),
                 ("GET", "/static/", 404), ("POST", "/", 405), ("GET", "/api/event", 405),
                 ("GET", "/api/paths", 405), ("POST", "/api/list", 405)]
        for method, path, status in cases:
            with self.subTest(method=method, path=path):
                body = b"" if method == "POST" else None
                self.assertEqual(self.server.request(method, path, body=body)[0], status)


class HostCheckTest(ServerTestCase):
    def test_foreign_host_is_refused_everywhere(self):
        port = self.server.port
        hosts = ["localhost:%d" % port, "127.0.0.1", "127.0.0.1:%d" % (port + 1 if port < 65535 else 1),
                 "evil.example:%d" % port, "127.0.0.1:%d." % port, "[::1]:%d" % port, ""]
        requests = [("GET", "/", None), ("GET", "/static/app.js", None),
                    ("GET", "/api/startup-probe/" + TOKEN, None), ("GET", "/api/list?dir=/", None),
                    ("POST", "/api/paths", b'{"paths": ["/"]}'),
                    ("POST", "/api/event", b'{"type": "page-load", "detail": null}')]
        for host in hosts:
            for method, path, body in requests:
                with self.subTest(host=host, path=path):
                    headers = {"Host": host, "Content-Type": "application/json"}
                    status, _, _ = self.server.request(method, path, body=body, headers=headers)
                    self.assertIn(status, (403, 421))
        self.assertEqual(self.server.events(), [])

    def test_own_host_is_served(self):
        status, _, _ = self.server.request("GET", "/", headers={"Host": "127.0.0.1:%d" % self.server.port})
        self.assertEqual(status, 200)

    def test_foreign_origin_is_refused(self):
        for origin in ("http://evil.example", "http://localhost:%d" % self.server.port, "null"):
            for path, body in (("/api/event", b'{"type": "page-load"}'), ("/api/paths", b'{"paths": ["/"]}')):
                with self.subTest(origin=origin, path=path):
                    status, _, answer = self.server.request(
                        "POST", path, body=body,
                        headers={"Origin": origin, "Content-Type": "application/json"})
                    self.assertEqual(status, 403)
                    self.assertNotIn(b"folders", answer)
        self.assertEqual(self.server.events(), [])


class EventTest(ServerTestCase):
    def setUp(self):
        if os.path.exists(self.server.event_log):
            os.remove(self.server.event_log)

    def post(self, body, content_type="application/json"):
        headers = {"Content-Type": content_type,
                   "Origin": "http://127.0.0.1:%d" % self.server.port}
        return self.server.request("POST", "/api/event", body=body, headers=headers)[0]

    def test_page_events_are_appended_as_json_lines(self):
        events = [
            {"type": "tallowby-file-dialog", "detail": {"kind": "directory", "path": "/音效/库"}},
            {"type": "tallowby-file-dialog", "detail": {"kind": "save_wav", "path": None}},
            {"type": "tallowby-focus-search", "detail": {"count": 1, "focused": True}},
        ]
        for event in events:
            self.assertEqual(self.post(json.dumps(event).encode("utf-8")), 204)
        self.assertEqual(self.server.events(), events)

    def test_malformed_events_are_refused_and_not_logged(self):
        cases = [
            (b'{"type": "x"}', "text/plain", 415),
            (b'{"type": ', "application/json", 400),
            (b'\xff\xfe', "application/json", 400),
            (b'["x"]', "application/json", 400),
            (b'{"detail": 1}', "application/json", 400),
            (b'{"type": ""}', "application/json", 400),
            (b'{"type": 5}', "application/json", 400),
            (b'{"type": "' + b"x" * 70000 + b'"}', "application/json", 413),
        ]
        for body, content_type, status in cases:
            with self.subTest(body=body[:20], content_type=content_type):
                self.assertEqual(self.post(body, content_type), status)
        self.assertEqual(self.server.events(), [])


class ListingTest(ServerTestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def listing(self, query):
        status, headers, body = self.server.request("GET", "/api/list" + query)
        self.assertEqual(header(headers, "Content-Type"), "application/json; charset=utf-8")
        return status, json.loads(body.decode("utf-8"))

    def test_lists_only_audio_files_by_extension(self):
        contents = {"雨声.wav": 11, "B.MP3": 3, "c.flac": 0, "d.ogg": 1, "e.aiff": 1, "f.aif": 1,
                    "g.m4a": 1, "h.opus": 1, "notes.txt": 5, "wav": 1, ".hidden.wav": 1, "x.wav.bak": 1}
        for name, size in contents.items():
            with open(os.path.join(self.folder.name, name), "wb") as stream:
                stream.write(b"\0" * size)
        os.mkdir(os.path.join(self.folder.name, "folder.wav"))
        os.mkfifo(os.path.join(self.folder.name, "pipe.wav"))
        status, listing = self.listing("?dir=" + quote(self.folder.name))
        self.assertEqual(status, 200)
        self.assertEqual(listing["dir"], self.folder.name)
        self.assertFalse(listing["truncated"])
        expected = [("B.MP3", 3), ("c.flac", 0), ("d.ogg", 1), ("e.aiff", 1), ("f.aif", 1),
                    ("g.m4a", 1), ("h.opus", 1), ("雨声.wav", 11)]
        self.assertEqual(listing["files"], [
            {"name": name, "size": size, "path": os.path.join(self.folder.name, name)}
            for name, size in expected])

    def test_unlistable_folders_give_an_error(self):
        plain_file = os.path.join(self.folder.name, "a.wav")
        open(plain_file, "wb").close()
        missing = os.path.join(self.folder.name, "missing")
        cases = [
            ("", 400, "missing_dir"),
            ("?dir=", 400, "missing_dir"),
            ("?dir=/&dir=/tmp", 400, "missing_dir"),
            ("?dir=" + quote(os.path.relpath(self.folder.name)), 400, "relative_path"),
            ("?dir=tmp", 400, "relative_path"),
            ("?dir=%2Ftmp%00x", 400, "invalid_dir"),
            ("?dir=" + quote(missing), 404, "not_found"),
            ("?dir=" + quote(plain_file), 400, "not_a_directory"),
        ]
        for query, status, code in cases:
            with self.subTest(query=query):
                answer, listing = self.listing(query)
                self.assertEqual(answer, status)
                self.assertEqual(listing["error"], code)


class DroppedPathsTest(ServerTestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.folder.name, name)

    def post(self, body, content_type="application/json", length=None):
        headers = {"Content-Type": content_type,
                   "Origin": "http://127.0.0.1:%d" % self.server.port}
        if length is not None:
            headers["Content-Length"] = str(length)
        status, headers, answer = self.server.request("POST", "/api/paths", body=body, headers=headers)
        self.assertEqual(header(headers, "Content-Type"), "application/json; charset=utf-8")
        return status, json.loads(answer.decode("utf-8"))

    def test_folders_and_sound_files_are_told_apart_in_the_order_dropped(self):
        os.mkdir(self.path("音效库"))
        with open(self.path("雷声.WAV"), "wb") as stream:
            stream.write(b"\0" * 7)
        open(self.path(".hidden.ogg"), "wb").close()
        open(self.path("notes.txt"), "wb").close()
        os.mkfifo(self.path("pipe.wav"))
        os.symlink(self.path("雷声.WAV"), self.path("link.wav"))
        os.symlink(self.path("音效库"), self.path("folder-link"))
        dropped = [self.path("雷声.WAV"), self.path("音效库"), self.path("notes.txt"),
                   self.path("missing.wav"), "relative/a.wav", self.path("pipe.wav"),
                   self.path("link.wav"), self.path("folder-link"), self.path(".hidden.ogg"),
                   "/tmp/bad\udcff.wav", ""]
        status, answer = self.post(json.dumps({"paths": dropped}).encode("ascii"))
        self.assertEqual(status, 200)
        self.assertEqual(answer, {
            "folders": [self.path("音效库"), self.path("folder-link")],
            "files": [{"name": "雷声.WAV", "size": 7, "path": self.path("雷声.WAV")},
                      {"name": ".hidden.ogg", "size": 0, "path": self.path(".hidden.ogg")}],
            "left_out": [{"path": self.path("notes.txt"), "reason": "not_audio"},
                         {"path": self.path("missing.wav"), "reason": "not_found"},
                         {"path": "relative/a.wav", "reason": "relative_path"},
                         {"path": self.path("pipe.wav"), "reason": "not_audio"},
                         {"path": self.path("link.wav"), "reason": "symlink"},
                         {"path": "/tmp/bad?.wav", "reason": "invalid_path"},
                         {"path": "", "reason": "invalid_path"}],
        })

    def test_malformed_bodies_are_refused(self):
        too_many = json.dumps({"paths": ["/"] * 5001}).encode("ascii")
        cases = [
            (b'{"paths": ["/"]}', "text/plain", 415, "json_required"),
            (b'{"paths": ', "application/json", 400, "invalid_json"),
            (b'["/"]', "application/json", 400, "invalid_paths"),
            (b'{"paths": []}', "application/json", 400, "invalid_paths"),
            (b'{"paths": "/"}', "application/json", 400, "invalid_paths"),
            (b'{"paths": ["/", 5]}', "application/json", 400, "invalid_paths"),
            (b'{"paths": ["/"], "x": 1}', "application/json", 400, "invalid_paths"),
            (b'{"path": ["/"]}', "application/json", 400, "invalid_paths"),
            (too_many, "application/json", 413, "too_many_paths"),
        ]
        for body, content_type, status, code in cases:
            with self.subTest(body=body[:30], content_type=content_type):
                self.assertEqual(self.post(body, content_type), (status, {"error": code}))
        # Refused on its announced length, before it is read.
        self.assertEqual(self.post(b'{"paths": ["/"]}', length=9 * 1024 * 1024), (413, {"error": "too_large"}))


if __name__ == "__main__":
    unittest.main()
