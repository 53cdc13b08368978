"""The page plays the formats the library lists, in the application's own web view: a tiny
sample of each, made here with GStreamer's encoders, is played by an <audio> element to its
end and (AIFF aside, see SAMPLES) decoded by Web Audio; a sound started by a click in
the page is heard on the session's sound server (a private PulseAudio whose null sink is
recorded); and the media player WebKit puts on the session bus for the page's media (MPRIS)
is the application's by name."""

import array
import contextlib
import json
import math
import os
import shutil
import subprocess
import tempfile
import unittest

import desktop_session as session
from x11_window import Screen
from virtual_session import children  # on the path through desktop_session

RATE = 48000
SECONDS = 1.0
# A second of a 440 Hz sine: ten buffers of a tenth of a second.
SOURCE = "audiotestsrc num-buffers=10 samplesperbuffer=%d freq=440 volume=0.5 ! audio/x-raw,rate=%d,channels=2" % (
    RATE // 10, RATE)
# file, the type the page asks canPlayType about, the encoding after the source, whether Web
# Audio decodes it too. WebKitGTK 2.50's Web Audio decoder (decodeAudioData) on GStreamer 1.22
# sometimes never settles for AIFF on a loaded machine (2 runs in 3 with six applications at
# once; never for the other formats), so AIFF is played by the element only.
SAMPLES = [
    ("pcm16.wav", "audio/wav", "audioconvert ! audio/x-raw,format=S16LE ! wavenc", True),
    ("pcm24.wav", "audio/wav", "audioconvert ! audio/x-raw,format=S24LE ! wavenc", True),
    ("float32.wav", "audio/wav", "audioconvert ! audio/x-raw,format=F32LE ! wavenc", True),
    ("pcm16.aiff", "audio/x-aiff", "audioconvert ! audio/x-raw,format=S16BE ! aiffmux", False),
    ("sample.flac", "audio/flac", "audioconvert ! flacenc", True),
    ("sample.mp3", "audio/mpeg", "audioconvert ! lamemp3enc", True),
    ("vorbis.ogg", 'audio/ogg; codecs="vorbis"', "audioconvert ! vorbisenc ! oggmux", True),
    ("opus.opus", 'audio/ogg; codecs="opus"', "audioconvert ! opusenc ! oggmux", True),
    ("aac.m4a", 'audio/mp4; codecs="mp4a.40.2"', "audioconvert ! avenc_aac ! aacparse ! mp4mux", True),
]
# Encoders pad lossy streams a little; a player may report a few frames more or less.
DURATION_TOLERANCE = 0.2
APPLICATION_ID = "com.teskar.Wendlow"
APPLICATION_NAME = "TESKAR DUDIV"
MPRIS_PREFIX = "org.mpris.MediaPlayer2."
TONE = "tone.wav"
TONE_FREQUENCY = 1000
TONE_SECONDS = 3
SINK = "wendlow_test"


def make_sample(path, source, encoding):
    pipeline = "%s ! %s ! filesink location=%s" % (source, encoding, path)
    result = subprocess.run(["gst-launch-1.0", "-q", *pipeline.split()], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=120)
    if result.returncode != 0 or not os.path.getsize(path):
        raise AssertionError("gst-launch-1.0 could not make %s:\n%s" % (os.path.basename(path), result.stdout))


class PulseAudio(children.Helper):
    """A PulseAudio server of its own with one null sink, reachable through one socket."""

    def __init__(self, home):
        self.runtime_dir = os.path.join(home, "pulse")
        os.makedirs(self.runtime_dir, mode=0o700)
        self.socket = os.path.join(self.runtime_dir, "native")
        self.server = "unix:" + self.socket
        self.log_path = os.path.join(home, "pulseaudio.log")
        self.env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=self.runtime_dir,
                        PULSE_RUNTIME_PATH=self.runtime_dir, PULSE_STATE_PATH=self.runtime_dir)
        for name in ("PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE", "PULSE_COOKIE"):
            self.env.pop(name, None)

    def start(self):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--log-target=stderr", "-L", "module-null-sink sink_name=%s rate=%d channels=2" % (SINK, RATE),
                 "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket],
                env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        session.wait_until(lambda: self._answers() or self.process.poll() is not None, "PulseAudio", limit=60)
        if self.process.poll() is not None:
            raise AssertionError("pulseaudio ended at start:\n" + session.read_text(self.log_path))
        return self

    def _answers(self):
        return subprocess.run(["pactl", "--server", self.server, "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    def record(self, path):
        """Starts recording what the null sink plays: raw signed 16-bit mono at RATE."""
        with open(path, "wb") as output:
            return subprocess.Popen(["parec", "--server", self.server, "--device", SINK + ".monitor", "--raw",
                                     "--format=s16le", "--rate=%d" % RATE, "--channels=1", "--latency-msec=20"],
                                    env=self.env, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.DEVNULL)

    def streams(self):
        result = subprocess.run(["pactl", "--server", self.server, "list", "short", "sink-inputs"], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return result.stdout


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as stream:
            return int(stream.read().rsplit(b")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def descends_from(pid, ancestor):
    while pid and pid > 1:
        if pid == ancestor:
            return True
        pid = parent_of(pid)
    return False


class Bus:
    """A connection of the test's own to the application's session bus."""

    def __init__(self, address):
        from gi.repository import Gio
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, name, path, interface, method, arguments=None):
        from gi.repository import Gio
        return self.connection.call_sync(name, path, interface, method, arguments, None, Gio.DBusCallFlags.NONE,
                                         30000, None).unpack()

    def names(self):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]

    def owner_pid(self, name):
        from gi.repository import GLib
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]

    def property(self, name, interface, prop):
        from gi.repository import GLib
        return self.call(name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, prop)))[0]


def recorded(path):
    samples = array.array("h")
    with open(path, "rb") as stream:
        data = stream.read()
    samples.frombytes(data[:len(data) - len(data) % 2])
    return samples


def loudest_stretch(samples, window=RATE // 10):
    """(RMS as a share of full scale, start) of the loudest tenth of a second."""
    best = (0.0, 0)
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start:start + window]
        rms = math.sqrt(sum(value * value for value in part) / window) / 32768
        best = max(best, (rms, start))
    return best


def frequency(samples):
    """Frequency of a steady tone from its zero crossings."""
    crossings = sum(1 for before, after in zip(samples, samples[1:]) if (before < 0) != (after < 0))
    return crossings / 2 / (len(samples) / RATE)


class MediaPlayback(unittest.TestCase):
    maxDiff = None

    @contextlib.contextmanager
    def explained(self):
        """A failure names every report of the page."""
        try:
            yield
        except AssertionError as failure:
            raise AssertionError("%s\nthe page's reports:\n%s" % (failure, self.events_text())) from None

    @classmethod
    def setUpClass(cls):
        cls.home = home = tempfile.mkdtemp(prefix="wendlow-desktop-media-")
        cls.addClassCleanup(shutil.rmtree, home, ignore_errors=True)
        media = os.path.join(home, "media")
        os.mkdir(media)
        for name, _, encoding, _ in SAMPLES:
            make_sample(os.path.join(media, name), SOURCE, encoding)
        make_sample(os.path.join(media, TONE),
                    "audiotestsrc num-buffers=%d samplesperbuffer=%d freq=%d volume=0.8 ! audio/x-raw,rate=%d,channels=2"
                    % (TONE_SECONDS * 10, RATE // 10, TONE_FREQUENCY, RATE),
                    "audioconvert ! audio/x-raw,format=S16LE ! wavenc")
        with open(os.path.join(media, "index.json"), "w", encoding="utf-8") as stream:
            json.dump({"samples": [{"name": name, "type": kind, "decode": decode} for name, kind, _, decode in SAMPLES],
                       "tone": TONE}, stream)

        cls.fixture_log = os.path.join(home, "fixture.jsonl")
        cls.recording = os.path.join(home, "sink.raw")
        env = session.isolated_environment(home)
        env.update(TALLOWBY_SOURCE=session.FIXTURE_SOURCE, FIXTURE_LOG=cls.fixture_log,
                   FIXTURE_PAGE=os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages", "media.html"),
                   FIXTURE_MEDIA=media)
        cls.pulse = cls.enterClassContext(PulseAudio(home))
        env["PULSE_SERVER"] = cls.pulse.server
        cls.recorder = cls.pulse.record(cls.recording)
        cls.addClassCleanup(cls._stop_recorder)
        cls.display = cls.enterClassContext(session.VirtualDisplay())
        cls.bus = cls.enterClassContext(session.SessionBus(env))
        env.update(DISPLAY=cls.display.name, DBUS_SESSION_BUS_ADDRESS=cls.bus.address)
        cls.app = cls.enterClassContext(session.AppRun(session.APP, env, home, os.path.join(home, "app.log")))
        cls.screen = cls.enterClassContext(Screen(cls.display.name))
        cls.app.wait_for(lambda: cls.page_event("media-page-ready"), "the media page")

    @classmethod
    def _stop_recorder(cls):
        cls.recorder.terminate()
        cls.recorder.wait(timeout=30)

    @classmethod
    def tearDownClass(cls):
        status = cls.app.quit_with_sigterm() if cls.app.process.poll() is None else cls.app.process.returncode
        if status != 0:
            raise AssertionError("wendlow ended with status %s:\n%s" % (status, cls.app.output()))

    @classmethod
    def page_events(cls, kind):
        return [event["detail"] for event in session.read_json_lines(cls.fixture_log)
                if event.get("event") == "page-event" and event.get("type") == kind]

    @classmethod
    def page_event(cls, kind):
        """The first report of that kind, as {"detail": ...}, or None."""
        events = cls.page_events(kind)
        return {"detail": events[0]} if events else None

    def outcomes(self):
        """Waits until every sample has ended or failed and has been decoded or not."""
        names = [name for name, _, _, _ in SAMPLES]
        decoded_names = [name for name, _, _, decode in SAMPLES if decode]

        def by_name(*kinds):
            found = {}
            for kind in kinds:
                for detail in self.page_events(kind):
                    found.setdefault(detail["name"], dict(detail, outcome=kind))
            return found

        def complete():
            played = by_name("media-ended", "media-error", "media-play-refused")
            decoded = by_name("media-decoded", "media-decode-failed")
            if all(name in played for name in names) and all(name in decoded for name in decoded_names):
                return played, decoded
            return None

        with self.explained():
            return self.app.wait_for(complete, "every sample to end or fail")

    def events_text(self):
        return "\n".join(json.dumps(event, ensure_ascii=False) for event in session.read_json_lines(self.fixture_log)
                         if event.get("event") == "page-event")

    def test_every_listed_format_plays_to_its_end(self):
        answers = self.app.wait_for(lambda: self.page_event("media-can-play"), "the canPlayType answers")["detail"]
        played, decoded = self.outcomes()
        for name, kind, _, decode in SAMPLES:
            with self.subTest(name), self.explained():
                self.assertIn(answers[name], ("maybe", "probably"), "canPlayType(%r)" % kind)
                self.assertEqual(played[name]["outcome"], "media-ended", played[name])
                self.assertAlmostEqual(played[name]["currentTime"], SECONDS, delta=DURATION_TOLERANCE)
                if not decode:
                    continue
                self.assertEqual(decoded[name]["outcome"], "media-decoded", decoded[name])
                self.assertAlmostEqual(decoded[name]["duration"], SECONDS, delta=DURATION_TOLERANCE)
                self.assertEqual(decoded[name]["channels"], 2)

    def test_a_sound_started_by_a_click_is_heard(self):
        # The muted samples played first: nothing of them reached the sound server.
        self.outcomes()
        quiet, _ = loudest_stretch(recorded(self.recording))
        self.assertLess(quiet, 0.01, "sound was heard before the click")

        window = self.app.wait_for(lambda: self.screen.viewable_window_of(self.app.pid), "the window")
        x, y, width, height = self.screen.rectangle(window)
        subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1"],
                       env=dict(os.environ, DISPLAY=self.display.name), check=True, timeout=30)
        with self.explained():
            self.app.wait_for(lambda: self.page_event("tone-playing") or self.page_event("tone-play-refused")
                              or self.page_event("tone-error"), "the tone to start")
        self.assertIsNone(self.page_event("tone-play-refused"))
        self.assertIsNone(self.page_event("tone-error"))
        self.app.wait_for(lambda: self.page_event("tone-ended"), "the tone to end")

        # A second of the tone, loud, at its own pitch, on the sink's monitor.
        def heard():
            samples = recorded(self.recording)
            level, start = loudest_stretch(samples)
            return (samples, level, start) if level > 0.2 else None
        samples, level, start = self.app.wait_for(heard, "the tone on the sound server (streams: %s)"
                                                  % self.pulse.streams())
        steady = samples[start:start + RATE // 10]
        self.assertAlmostEqual(frequency(steady), TONE_FREQUENCY, delta=TONE_FREQUENCY * 0.05)

    def test_the_media_player_on_the_bus_is_the_applications(self):
        """WebKit's player for the page's media names the application (Identity) and carries its
        id in its bus name. WebKitGTK 2.50 answers "" for DesktopEntry whatever the application
        does (the value is fixed in WebKit), so that property is not the application's to set."""
        self.outcomes()
        bus = Bus(self.bus.address)

        def players():
            found = []
            for name in bus.names():
                if name.startswith(MPRIS_PREFIX) and descends_from(bus.owner_pid(name), self.app.pid):
                    found.append(name)
            return found or None
        names = self.app.wait_for(players, "the page's media player on the session bus")
        for name in names:
            with self.subTest(name):
                self.assertTrue(name.startswith(MPRIS_PREFIX + APPLICATION_ID + "."), name)
                self.assertEqual(bus.property(name, "org.mpris.MediaPlayer2", "Identity"), APPLICATION_NAME)


if __name__ == "__main__":
    unittest.main()
