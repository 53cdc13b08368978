"""The server's HTTP answers: startup probe, page, host check, folder listing, the library
folder, playing a sound, the list's export and page events."""

import csv
import http.client
import io
import json
import os
import stat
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
        for element in ['id="log"', 'id="focus-count"', 'id="files"', 'id="dropped"', 'id="drop-status"',
                        '<audio id="player"', 'id="player-status"', 'id="btn-export"']:
            self.assertIn(element, page)
        # The shell's messages are there for the server's developers, closed at first.
        self.assertIn('<details id="log-details">', page)
        self.assertLess(page.index('<details id="log-details">'), page.index('id="log"'))
        for kind in KINDS:
            self.assertIn('id="btn-%s" data-kind="%s"' % (kind, kind), page)
            self.assertIn('id="result-%s"' % kind, page)

    def test_script_and_style_are_served_with_their_types(self):
        cases = [
            ("/static/app.js", "text/javascript; charset=utf-8",
             ["messageHandlers", "tallowby", '"tallowby-file-dialog"',
              '"tallowby-focus-search"', '"/api/event"', '"/api/list?dir="',
              '"tallowby-drag"', '"tallowby-drop"', '"tallowby-drag-end"', '"/api/paths"',
              '"tallowby-open"', '"tallowby-reveal"', '"tallowby-download"', '"/api/audio?path="',
              '"/api/library"', '"/api/export?dir="', '"在文件管理器中显示"', "Notification"]),
            ("/static/style.css", "text/css; charset=utf-8", ["#log", "user-select: none"]),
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
                 ("GET", "/api/paths", 405), ("POST", "/api/list", 405), ("POST", "/api/audio", 405),
                 ("POST", "/api/export", 405), ("HEAD", "/api/library", 405), ("GET", "/api/audio", 400),
                 ("GET", "/api/export", 400)]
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
                    ("POST", "/api/paths", b'{"paths": ["/"]}'), ("GET", "/api/library", None),
                    ("POST", "/api/library", b'{"dir": "/"}'), ("GET", "/api/export?dir=/", None),
                    ("GET", "/api/audio?path=/x.wav", None),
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
            for method, path, body in (("POST", "/api/event", b'{"type": "page-load"}'),
                                       ("POST", "/api/paths", b'{"paths": ["/"]}'),
                                       ("POST", "/api/library", b'{"dir": "/"}'),
                                       ("GET", "/api/audio?path=/x.wav", None),
                                       ("GET", "/api/export?dir=/", None)):
                with self.subTest(origin=origin, path=path):
                    status, _, answer = self.server.request(
                        method, path, body=body,
                        headers={"Origin": origin, "Content-Type": "application/json"})
                    self.assertEqual(status, 403)
                    self.assertNotIn(b"folders", answer)
        self.assertEqual(self.server.request("GET", "/api/library")[2], b'{"dir": null}')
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
            {"name": name, "relative": name, "format": name.rpartition(".")[2].lower(), "size": size,
             "path": os.path.join(self.folder.name, name)}
            for name, size in expected])
        self.assertEqual((listing["total"], listing["complete"], listing["skipped_folders"]), (8, True, 0))

    def test_subfolders_are_listed_with_the_count_of_all(self):
        for relative in ("a/1.wav", "a/b/2.ogg", "3.mp3"):
            path = os.path.join(self.folder.name, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").close()
        status, listing = self.listing("?dir=" + quote(self.folder.name))
        self.assertEqual(status, 200)
        self.assertEqual([item["relative"] for item in listing["files"]], ["3.mp3", "a/1.wav", "a/b/2.ogg"])
        self.assertEqual((listing["total"], listing["truncated"]), (3, False))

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



def own_headers(server, **more):
    headers = {"Content-Type": "application/json", "Origin": "http://127.0.0.1:%d" % server.port}
    headers.update(more)
    return headers


def choose_library(server, folder):
    status, _, body = server.request("POST", "/api/library", body=json.dumps({"dir": folder}).encode("utf-8"),
                                     headers=own_headers(server))
    return status, json.loads(body.decode("utf-8"))


class LibraryFolderTest(unittest.TestCase):
    """The chosen folder, kept across runs in the user's state folder."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.base = folder.name
        self.state = os.path.join(self.base, "state")
        self.kept = os.path.join(self.state, "tallowby", "library.json")

    def start(self):
        server = RunningServer(XDG_STATE_HOME=self.state)
        self.addCleanup(server.close)
        return server

    def kept_folder(self, server):
        status, _, body = server.request("GET", "/api/library")
        self.assertEqual(status, 200)
        return json.loads(body.decode("utf-8"))["dir"]

    def test_a_chosen_folder_is_there_at_the_next_start(self):
        library = os.path.join(self.base, "音效库")
        os.mkdir(library)
        first = self.start()
        self.assertIsNone(self.kept_folder(first))
        self.assertEqual(choose_library(first, library), (200, {"dir": library, "remembered": True}))
        self.assertEqual(self.kept_folder(first), library)
        first.close()
        self.assertEqual(stat.S_IMODE(os.stat(self.kept).st_mode), 0o600)
        self.assertEqual(self.kept_folder(self.start()), library)

    def test_a_damaged_file_means_no_folder(self):
        os.makedirs(os.path.dirname(self.kept))
        with open(self.kept, "wb") as stream:
            stream.write(b'{"dir": "/x"')
        self.assertIsNone(self.kept_folder(self.start()))

    def test_what_is_not_a_folder_is_refused_and_not_kept(self):
        server = self.start()
        plain = os.path.join(self.base, "a.wav")
        open(plain, "wb").close()
        cases = [(b'{"dir": "relative"}', 400, "invalid_dir"), (b'{"dir": 5}', 400, "invalid_dir"),
                 (b'{"dir": "/", "x": 1}', 400, "invalid_dir"), (b'["/"]', 400, "invalid_dir"),
                 (json.dumps({"dir": plain}).encode("utf-8"), 400, "not_a_directory"),
                 (json.dumps({"dir": plain + ".missing"}).encode("utf-8"), 404, "not_found"),
                 (b'{"dir": ', 400, "invalid_json")]
        for body, status, code in cases:
            with self.subTest(body=body):
                answer = server.request("POST", "/api/library", body=body, headers=own_headers(server))
                self.assertEqual((answer[0], json.loads(answer[2].decode("utf-8"))), (status, {"error": code}))
        self.assertIsNone(self.kept_folder(server))
        self.assertFalse(os.path.exists(self.kept))


def write(path, data=b""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as stream:
        stream.write(data)


class SoundTest(ServerTestCase):
    """Sounds are played from the library folder and from what was dropped or opened only."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = tempfile.TemporaryDirectory()
        cls.base = os.path.realpath(cls.folder.name)
        cls.sound = bytes(range(256)) * 40  # 10240 bytes
        cls.library = os.path.join(cls.base, "library")
        write(os.path.join(cls.library, "雨/小雨.wav"), cls.sound)
        for name in ("a.mp3", "a.flac", "a.ogg", "a.opus", "a.aiff", "a.AIF", "a.m4a", "empty.wav"):
            write(os.path.join(cls.library, name), b"" if name == "empty.wav" else b"xy")
        write(os.path.join(cls.library, "notes.txt"), b"private")
        write(os.path.join(cls.base, "secret.wav"), b"secret")
        write(os.path.join(cls.base, "secret.txt"), b"secret")
        write(os.path.join(cls.base, "dropped/d.ogg"), b"dropped")
        write(os.path.join(cls.base, "loose/one.wav"), b"one")
        write(os.path.join(cls.base, "loose/two.wav"), b"two")
        write(os.path.join(cls.base, "library-twin/t.wav"), b"twin")
        os.symlink(os.path.join(cls.base, "secret.wav"), os.path.join(cls.library, "link.wav"))
        os.symlink(cls.base, os.path.join(cls.library, "up"))
        os.symlink(os.path.join(cls.base, "secret.txt"), os.path.join(cls.library, "text.wav"))
        os.symlink(os.path.join(cls.library, "雨/小雨.wav"), os.path.join(cls.library, "inside.wav"))
        os.mkfifo(os.path.join(cls.library, "pipe.wav"))
        os.mkdir(os.path.join(cls.library, "folder.wav"))
        assert choose_library(cls.server, cls.library)[0] == 200

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()
        super().tearDownClass()

    def get(self, path, method="GET", **headers):
        return self.server.request(method, "/api/audio?path=" + quote(path), headers=headers)

    def test_sounds_of_the_library_with_their_types(self):
        cases = [("雨/小雨.wav", "audio/wav"), ("a.mp3", "audio/mpeg"), ("a.flac", "audio/flac"),
                 ("a.ogg", "audio/ogg"), ("a.opus", "audio/ogg; codecs=opus"), ("a.aiff", "audio/x-aiff"),
                 ("a.AIF", "audio/x-aiff"), ("a.m4a", "audio/mp4"), ("inside.wav", "audio/wav")]
        for relative, content_type in cases:
            with self.subTest(path=relative):
                status, headers, body = self.get(os.path.join(self.library, relative))
                self.assertEqual(status, 200)
                self.assertEqual(header(headers, "Content-Type"), content_type)
                self.assertEqual(header(headers, "Accept-Ranges"), "bytes")
                self.assertEqual(header(headers, "Content-Length"), str(len(body)))
        self.assertEqual(self.get(os.path.join(self.library, "雨/小雨.wav"))[2], self.sound)
        status, headers, body = self.get(os.path.join(self.library, "empty.wav"))
        self.assertEqual((status, header(headers, "Content-Length"), body), (200, "0", b""))

    def test_nothing_outside_it_and_nothing_but_sounds(self):
        cases = [
            (os.path.join(self.library, "..", "secret.wav"), 403, "not_in_library"),
            (os.path.join(self.library, "雨", "..", "..", "secret.wav"), 403, "not_in_library"),
            (os.path.join(self.library, "link.wav"), 403, "not_in_library"),
            (os.path.join(self.library, "up", "secret.wav"), 403, "not_in_library"),
            (os.path.join(self.base, "library-twin", "t.wav"), 403, "not_in_library"),
            (os.path.join(self.library, "text.wav"), 415, "not_audio"),
            (os.path.join(self.library, "notes.txt"), 415, "not_audio"),
            (os.path.join(self.library, "up", "secret.txt"), 415, "not_audio"),
            (os.path.join(self.library, "missing.wav"), 404, "not_found"),
            (os.path.join(self.library, "pipe.wav"), 404, "not_found"),
            (os.path.join(self.library, "folder.wav"), 404, "not_found"),
            ("relative/a.wav", 400, "invalid_path"),
        ]
        for path, status, code in cases:
            with self.subTest(path=path):
                answer, headers, body = self.get(path)
                self.assertEqual((answer, json.loads(body.decode("utf-8"))), (status, {"error": code}))
                self.assertNotIn(b"secret", body)
        self.assertEqual(self.server.request("GET", "/api/audio?path=%2Fa.wav&path=%2Fb.wav")[0], 400)
        self.assertEqual(self.server.request("GET", "/api/audio?path=%2Fx%00.wav")[0], 400)

    def test_what_was_dropped_or_opened_plays_too(self):
        loose = os.path.join(self.base, "loose")
        dropped = os.path.join(self.base, "dropped")
        self.assertEqual(self.get(os.path.join(dropped, "d.ogg"))[0], 403)
        body = json.dumps({"paths": [dropped, os.path.join(loose, "one.wav")]}).encode("utf-8")
        self.assertEqual(self.server.request("POST", "/api/paths", body=body, headers=own_headers(self.server))[0], 200)
        self.assertEqual(self.get(os.path.join(dropped, "d.ogg"))[2], b"dropped")
        self.assertEqual(self.get(os.path.join(loose, "one.wav"))[2], b"one")
        # A file beside a dropped file was not handed over.
        self.assertEqual(self.get(os.path.join(loose, "two.wav"))[0], 403)

    def test_ranges_for_seeking(self):
        path = os.path.join(self.library, "雨/小雨.wav")
        size = len(self.sound)
        cases = [("bytes=0-", 206, 0, size - 1), ("bytes=100-199", 206, 100, 199), ("bytes=-16", 206, size - 16, size - 1),
                 ("bytes=10000-99999", 206, 10000, size - 1), ("bytes=0-1,4-5", 200, 0, size - 1)]
        for value, status, first, last in cases:
            with self.subTest(range=value):
                answer, headers, body = self.get(path, Range=value)
                self.assertEqual(answer, status)
                self.assertEqual(body, self.sound[first:last + 1])
                self.assertEqual(header(headers, "Content-Length"), str(last - first + 1))
                expected = "bytes %d-%d/%d" % (first, last, size) if status == 206 else None
                self.assertEqual(header(headers, "Content-Range"), expected)
        answer, headers, body = self.get(path, Range="bytes=%d-" % size)
        self.assertEqual((answer, header(headers, "Content-Range")), (416, "bytes */%d" % size))

    def test_only_this_page_when_the_browser_says_who_asks(self):
        path = os.path.join(self.library, "a.mp3")
        cases = [("same-origin", 200), ("none", 200), ("same-site", 403), ("cross-site", 403)]
        for site, status in cases:
            with self.subTest(site=site):
                self.assertEqual(self.get(path, **{"Sec-Fetch-Site": site})[0], status)
                export = self.server.request("GET", "/api/export?dir=" + quote(self.library),
                                             headers={"Sec-Fetch-Site": site})
                self.assertEqual(export[0], status)

    def test_head_tells_the_size_without_the_sound(self):
        status, headers, body = self.get(os.path.join(self.library, "雨/小雨.wav"), method="HEAD")
        self.assertEqual((status, header(headers, "Content-Length"), body), (200, str(len(self.sound)), b""))


class ExportTest(ServerTestCase):
    """The folder's list as a CSV attachment."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.library = os.path.join(folder.name, "雨, 声")
        os.mkdir(self.library)

    def export(self, query=""):
        status, headers, body = self.server.request("GET", "/api/export?dir=" + quote(self.library) + query)
        self.assertEqual(status, 200)
        self.assertEqual(header(headers, "Content-Type"), "text/csv; charset=utf-8")
        self.assertTrue(body.startswith("\ufeff".encode("utf-8")), "a byte order mark for spreadsheets")
        return headers, list(csv.reader(io.StringIO(body.decode("utf-8-sig"), newline="")))

    def test_rows_are_quoted_and_formulas_defused(self):
        names = {"plain.wav": b"abc", "a,b.wav": b"", 'say "hi".wav': b"", "two\nlines.wav": b"",
                 "=HYPERLINK(1).wav": b"", "+1.wav": b"", "-1.wav": b"", "@SUM(A1).wav": b""}
        for name, data in names.items():
            write(os.path.join(self.library, name), data)
        write(os.path.join(self.library, "=sub", "deep.ogg"), b"12345")
        headers, rows = self.export()
        self.assertEqual(rows[0], ["名称", "相对路径", "格式", "大小（字节）"])
        self.assertEqual(sorted(rows[1:]), sorted([
            ["'+1.wav", "'+1.wav", "wav", "0"], ["'-1.wav", "'-1.wav", "wav", "0"],
            ["'=HYPERLINK(1).wav", "'=HYPERLINK(1).wav", "wav", "0"], ["'@SUM(A1).wav", "'@SUM(A1).wav", "wav", "0"],
            ["a,b.wav", "a,b.wav", "wav", "0"], ["deep.ogg", "'=sub/deep.ogg", "ogg", "5"],
            ["plain.wav", "plain.wav", "wav", "3"], ['say "hi".wav', 'say "hi".wav', "wav", "0"],
            ["two\nlines.wav", "two\nlines.wav", "wav", "0"]]))
        self.assertEqual(header(headers, "Content-Disposition"),
                         "attachment; filename=\"sounds.csv\"; filename*=UTF-8''"
                         + quote("雨, 声 音效列表.csv", safe=""))

    def test_the_search_exports_what_the_list_shows(self):
        for name in ("Rain.wav", "rain-2.wav", "thunder.wav"):
            write(os.path.join(self.library, name))
        _, rows = self.export("&q=RAIN")
        self.assertEqual([row[0] for row in rows[1:]], ["rain-2.wav", "Rain.wav"])

    def test_a_folder_that_cannot_be_listed_is_an_error_not_a_file(self):
        status, headers, body = self.server.request("GET", "/api/export?dir=" + quote(self.library + "/missing"))
        self.assertEqual(status, 404)
        self.assertIsNone(header(headers, "Content-Disposition"))
        self.assertEqual(json.loads(body.decode("utf-8"))["error"], "not_found")


if __name__ == "__main__":
    unittest.main()
