"""The Debian package: `cpack -G DEB` makes wendlow_<version>_amd64.deb from the install
layout; lintian finds no errors in it; its Depends come from the shared libraries and its
Recommends name the GStreamer plugins of the page's audio; `apt-get install ./...deb` puts
the desktop entry, icons, metadata and manual page in place; the installed /usr/bin/wendlow,
started from /, shows its bundled page and quits; purging the package takes it all away and
leaves no record of it.

This test changes the machine's packages, so it needs root (or sudo without a password) and
does nothing when a wendlow package is already installed: that one is the owner's."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import desktop_session as session

VERSION = os.environ.get("WENDLOW_VERSION", "")
CPACK = os.path.join(os.path.dirname(os.environ.get("WENDLOW_CMAKE", "/usr/bin/cmake")), "cpack")
ID = session.APPLICATION_ID
INSTALLED_FILES = [
    "/usr/bin/wendlow",
    "/usr/share/applications/%s.desktop" % ID,
    "/usr/share/metainfo/%s.metainfo.xml" % ID,
    "/usr/share/icons/hicolor/scalable/apps/%s.svg" % ID,
    "/usr/share/man/man1/wendlow.1.gz",
    "/usr/share/doc/wendlow/copyright",
    "/usr/share/wendlow/tallowby/server.py",
] + ["/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, ID) for size in (16, 24, 32, 48, 64, 128, 256)]
RECOMMENDED_PLUGINS = ["gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
                       "gstreamer1.0-libav"]


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **options)


def as_root():
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"]).returncode == 0:
        return ["sudo", "-n"]
    return None


def package_installed():
    result = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "wendlow"])
    return result.returncode == 0 and result.stdout.strip() == "installed"


def apt_get(*arguments):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run([*as_root(), "apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q", *arguments], env=env,
               stdin=subprocess.DEVNULL, timeout=1800)


class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if as_root() is None:
            raise unittest.SkipTest("installing a package needs root or sudo without a password")
        if package_installed():
            raise unittest.SkipTest("a wendlow package is installed on this machine; it is left alone")
        cls.output = tempfile.mkdtemp(prefix="wendlow-desktop-package-")
        # apt's sandbox user must be able to read the package.
        os.chmod(cls.output, 0o755)
        cls.addClassCleanup(shutil.rmtree, cls.output, ignore_errors=True)
        result = run([CPACK, "--config", os.path.join(session.BUILD_DIR, "CPackConfig.cmake"), "-G", "DEB",
                      "-B", cls.output], timeout=600)
        if result.returncode != 0:
            raise AssertionError("cpack failed:\n" + result.stdout)
        cls.deb = os.path.join(cls.output, "wendlow_%s_amd64.deb" % VERSION)
        if not os.path.isfile(cls.deb):
            raise AssertionError("no %s; cpack said:\n%s" % (cls.deb, result.stdout))

    def field(self, name):
        return run(["dpkg-deb", "--field", self.deb, name], check=True).stdout.strip()

    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--fail-on", "error", self.deb], timeout=900)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_has_no_maintainer_scripts(self):
        # It ships no library of the linker's path (its modules are the program's own), so
        # installing it has nothing to run: no ldconfig in a postinst or postrm.
        control = os.path.join(self.output, "control")
        run(["dpkg-deb", "--control", self.deb, control], check=True)
        scripts = {"preinst", "postinst", "prerm", "postrm", "config", "triggers"} & set(os.listdir(control))
        self.assertEqual(scripts, set())

    def test_depends_on_its_libraries_and_recommends_the_plugins(self):
        depends = self.field("Depends")
        # From dpkg-shlibdeps, with the versions the build linked against.
        for library in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsoup-3.0-0", "libglib2.0-0", "libc6"):
            with self.subTest(library):
                self.assertRegex(depends, r"(^|, )%s \(>= [^)]+\)" % re.escape(library))
        self.assertRegex(depends, r"(^|, )python3\b")
        recommends = [part.strip() for part in self.field("Recommends").split(",")]
        for plugin in RECOMMENDED_PLUGINS:
            with self.subTest(plugin):
                self.assertIn(plugin, recommends)

    def test_installs_runs_from_the_root_and_goes_away(self):
        self.addCleanup(self.remove_package)
        installed = apt_get("install", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stdout)
        self.assertTrue(package_installed())
        listed = set(run(["dpkg-query", "-L", "wendlow"], check=True).stdout.split())
        for path in INSTALLED_FILES:
            with self.subTest(path):
                self.assertIn(path, listed)
                self.assertTrue(os.path.isfile(path))
        # Everything the package holds is what `cmake --install` lays out: the extension included,
        # alone in its directory.
        self.assertIn("/usr/lib/wendlow/webextension/wendlow-web-extension.so", listed)
        self.assertEqual(os.listdir("/usr/lib/wendlow/webextension"), ["wendlow-web-extension.so"])

        home = session.private_home(self, "package-run")
        event_log = os.path.join(home, "events.jsonl")
        env = session.isolated_environment(home)
        env["TALLOWBY_EVENT_LOG"] = event_log
        with session.VirtualDisplay() as display, session.SessionBus(env) as bus:
            env.update(DISPLAY=display.name, DBUS_SESSION_BUS_ADDRESS=bus.address)
            with session.AppRun("/usr/bin/wendlow", env, "/", os.path.join(home, "app.log")) as app:
                page_load = app.wait_for(lambda: session.server_log_has_page_load(event_log),
                                         "the bundled page to report that it was loaded")
                self.assertEqual(page_load["detail"], {"bridge": True})
                servers = session.server_pids(app.pid)
                self.assertEqual(len(servers), 1, servers)
                self.assertEqual(os.readlink("/proc/%d/cwd" % servers[0]), "/usr/share/wendlow")
                self.assertEqual(app.quit_with_sigterm(), 0, app.output())
                self.assertFalse(session.process_exists(servers[0]), "the server outlived the application")

        removed = apt_get("purge", "wendlow")
        self.assertEqual(removed.returncode, 0, removed.stdout)
        self.assertFalse(package_installed())
        self.assertNotEqual(run(["dpkg-query", "-W", "wendlow"]).returncode, 0, "dpkg still knows the package")
        for path in INSTALLED_FILES + ["/usr/share/wendlow", "/usr/lib/wendlow"]:
            with self.subTest(path):
                self.assertFalse(os.path.exists(path), "left behind: " + path)

    @staticmethod
    def remove_package():
        if package_installed():
            apt_get("purge", "wendlow")


if __name__ == "__main__":
    unittest.main()
