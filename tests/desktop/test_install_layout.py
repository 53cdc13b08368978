"""`cmake --install` into a fresh prefix lays out a working application: the executable, the
web process extension, the bundled server (without its tests), the desktop entry, the
AppStream metadata, the icons, the manual page and the package documents; run from
elsewhere, the installed copy finds its own server and extension, and its window carries the
desktop entry's class and the installed icon. `cmake --build <build> --target uninstall`
removes it all again."""

import configparser
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import desktop_session as session
from x11_window import Screen

CMAKE = os.environ.get("WENDLOW_CMAKE", "cmake")
ID = session.APPLICATION_ID

REQUIRED_FILES = [
    "bin/wendlow",
    "lib/wendlow/webextension/wendlow-web-extension.so",
    "lib/wendlow/modules/wendlow-shell.so",
    "lib/wendlow/modules/wendlow-web-engine.so",
    "lib/wendlow/wendlow-guard",
    "lib/wendlow/wendlow-exit",
    "share/wendlow/tallowby/__init__.py",
    "share/wendlow/tallowby/server.py",
    "share/wendlow/tallowby/http_handler.py",
    "share/wendlow/tallowby/static/index.html",
    "share/wendlow/tallowby/static/app.js",
    "share/applications/%s.desktop" % ID,
    "share/metainfo/%s.metainfo.xml" % ID,
    "share/icons/hicolor/scalable/apps/%s.svg" % ID,
    "share/icons/hicolor/128x128/apps/%s.png" % ID,
    "share/man/man1/wendlow.1.gz",
    "share/doc/wendlow/copyright",
    "share/doc/wendlow/changelog.gz",
]
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as stream:
        header = stream.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def argb_blue_dominates(argb):
    red, green, blue = (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF
    return blue > red + 60 and blue > green


class InstalledLayout(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="wendlow-desktop-prefix-")
        cls.addClassCleanup(shutil.rmtree, cls.prefix, ignore_errors=True)
        result = subprocess.run([CMAKE, "--install", session.BUILD_DIR, "--prefix", cls.prefix],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout)
        cls.installed = set()
        for directory, subdirectories, files in os.walk(cls.prefix):
            for name in subdirectories + files:
                cls.installed.add(os.path.relpath(os.path.join(directory, name), cls.prefix))

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_installs_the_application_files(self):
        for relative in REQUIRED_FILES:
            with self.subTest(relative):
                self.assertTrue(os.path.isfile(self.path(relative)), sorted(self.installed))
        self.assertTrue(os.access(self.path("bin/wendlow"), os.X_OK))

    def test_the_web_process_extension_has_a_directory_of_its_own(self):
        # WebKit loads every module of the extension's directory into every web process.
        self.assertEqual(os.listdir(self.path("lib/wendlow/webextension")), ["wendlow-web-extension.so"])
        self.assertEqual(os.listdir(os.path.join(session.BUILD_DIR, "webextension")), ["wendlow-web-extension.so"])

    def test_leaves_out_tests_and_compiled_python(self):
        unwanted = [relative for relative in self.installed
                    if relative.startswith("share/wendlow/")
                    and (set(relative.split("/")) & {"tests", "__pycache__"} or relative.endswith((".pyc", ".pyo")))]
        self.assertEqual(unwanted, [])

    def test_icon_sizes_are_real_images(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(png_size(self.path("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, ID))),
                                 (size, size))
        svg = ElementTree.parse(self.path("share/icons/hicolor/scalable/apps/%s.svg" % ID)).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    def test_desktop_entry_and_metadata_name_each_other(self):
        desktop_path = self.path("share/applications/%s.desktop" % ID)
        metainfo_path = self.path("share/metainfo/%s.metainfo.xml" % ID)
        validate_entry = os.path.join(os.path.dirname(os.path.abspath(__file__)), "validate_desktop_entry.py")
        for command in ([validate_entry, desktop_path], ["appstreamcli", "validate", "--no-net", metainfo_path]):
            with self.subTest(command[0]):
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.assertEqual(result.returncode, 0, result.stdout)
        entry = desktop_entry(desktop_path)
        self.assertEqual(entry["Exec"], "wendlow %U")
        # Offered to open folders and the library's sounds, under shared-mime-info's names.
        types = entry["MimeType"].rstrip(";").split(";")
        for wanted in ("inode/directory", "audio/x-wav", "audio/x-aiff", "audio/flac", "audio/mpeg",
                       "audio/x-vorbis+ogg", "audio/x-opus+ogg", "audio/mp4"):
            with self.subTest(wanted):
                self.assertIn(wanted, types)
        self.assertEqual(entry["Icon"], ID)
        self.assertEqual(entry["StartupWMClass"], ID)
        component = ElementTree.parse(metainfo_path).getroot()
        self.assertEqual(component.findtext("id"), ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), ID + ".desktop")
        self.assertEqual(component.findtext("provides/binary"), "wendlow")

    def test_installed_copy_runs_from_elsewhere_on_its_own_server(self):
        home = session.private_home(self, "installed-run")
        elsewhere = os.path.join(home, "elsewhere")
        os.mkdir(elsewhere)
        event_log = os.path.join(home, "events.jsonl")
        env = session.isolated_environment(home)
        env.update(TALLOWBY_EVENT_LOG=event_log,
                   XDG_DATA_DIRS=self.path("share") + ":/usr/local/share:/usr/share",
                   PATH=self.path("bin") + ":" + env.get("PATH", "/usr/bin:/bin"))
        with session.VirtualDisplay() as display, session.SessionBus(env) as bus:
            env.update(DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus.address)
            with session.AppRun(self.path("bin/wendlow"), env, elsewhere, os.path.join(home, "app.log")) as app, \
                    Screen(display.name) as screen:
                page_load = app.wait_for(lambda: session.server_log_has_page_load(event_log), "the page-load event")
                # The page found window.webkit.messageHandlers.tallowby: the extension in lib/wendlow.
                self.assertEqual(page_load["detail"], {"bridge": True})

                servers = session.server_pids(app.pid)
                self.assertEqual(len(servers), 1, servers)
                server = servers[0]
                self.assertEqual(os.readlink("/proc/%d/cwd" % server),
                                 os.path.realpath(self.path("share/wendlow")))

                window = app.wait_for(lambda: screen.viewable_window_of(app.pid), "the window")
                self.assertEqual(screen.window_class(window), (ID, ID))
                # Set when the window is realised, before it is mapped.
                icons = screen.icon_sizes(window)
                self.assertTrue(icons, "the window has no icon")
                width, height, pixels = max(icons)
                # Our tile's blue, left of the waveform, halfway down.
                self.assertTrue(argb_blue_dominates(pixels[(height // 2) * width + width // 6]),
                                "not the installed icon: %dx%d" % (width, height))

                self.assertEqual(app.quit_with_sigterm(), 0, app.output())
                self.assertFalse(session.process_exists(server), "the server outlived the application")



class Uninstall(unittest.TestCase):
    """The uninstall target of the build removes what its last `cmake --install` laid out, and
    the application's own directories, and leaves whatever else is in the prefix."""

    def test_uninstall_target_removes_the_installed_files(self):
        prefix = session.private_home(self, "uninstall")
        foreign = os.path.join(prefix, "share", "applications", "other.desktop")
        os.makedirs(os.path.dirname(foreign))
        with open(foreign, "w", encoding="utf-8") as stream:
            stream.write("[Desktop Entry]\n")
        installed = subprocess.run([CMAKE, "--install", session.BUILD_DIR, "--prefix", prefix],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout)
        self.assertTrue(os.path.isfile(os.path.join(prefix, "bin", "wendlow")))

        removed = subprocess.run([CMAKE, "--build", session.BUILD_DIR, "--target", "uninstall"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(removed.returncode, 0, removed.stdout)
        left = sorted(os.path.relpath(os.path.join(directory, name), prefix)
                      for directory, _, files in os.walk(prefix) for name in files)
        self.assertEqual(left, ["share/applications/other.desktop"])
        for own in ("share/wendlow", "lib/wendlow", "share/doc/wendlow"):
            with self.subTest(own):
                self.assertFalse(os.path.exists(os.path.join(prefix, own)))


if __name__ == "__main__":
    unittest.main()
