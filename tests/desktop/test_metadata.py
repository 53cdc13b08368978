"""What a software centre reads: the AppStream metadata (validated pedantically), the desktop
entry, and the version every document of this release names."""

import configparser
import os
import struct
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import desktop_session as session

VERSION = os.environ.get("WENDLOW_VERSION", "")
DATA = os.path.join(session.SOURCE_DIR, "data")
ID = session.APPLICATION_ID
METAINFO = os.path.join(DATA, ID + ".metainfo.xml")
DESKTOP = os.path.join(DATA, ID + ".desktop")
SCREENSHOT = os.path.join(DATA, "screenshots", ID + "-main.png")
# The application id is reverse DNS with a capital, like most GNOME applications; AppStream's
# pedantic hint about it is the one thing allowed.
ALLOWED_HINT = "cid-contains-uppercase-letter"


def png_size(path):
    with open(path, "rb") as stream:
        header = stream.read(24)
    return struct.unpack(">II", header[16:24]) if header[:8] == b"\x89PNG\r\n\x1a\n" else None


class Metadata(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.component = ElementTree.parse(METAINFO).getroot()

    def test_appstream_validates_pedantically(self):
        result = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", "--format=yaml", METAINFO],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        tags = [line.split(":", 1)[1].strip() for line in result.stdout.splitlines()
                if line.strip().lstrip("- ").startswith("tag:")]
        self.assertEqual([tag for tag in tags if tag != ALLOWED_HINT], [], result.stdout)

    def test_names_what_a_software_centre_shows(self):
        component = self.component
        self.assertTrue(component.findtext("url[@type='homepage']", "").startswith("https://"))
        self.assertTrue(component.findtext("developer_name", "").strip())
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), ID + ".desktop")
        self.assertEqual(component.find("content_rating").get("type"), "oars-1.1")
        self.assertEqual(component.findtext("provides/binary"), "wendlow")

    def test_newest_release_is_this_version_in_every_document(self):
        release = self.component.find("releases/release")
        self.assertEqual(release.get("version"), VERSION)
        changelog = os.path.join(DATA, "debian", "changelog")
        fields = {name: subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", name], capture_output=True,
                                       text=True, check=True).stdout.strip()
                  for name in ("Version", "Timestamp")}
        self.assertEqual(fields["Version"], VERSION)
        released = subprocess.run(["date", "-u", "-d", "@" + fields["Timestamp"], "+%Y-%m-%d"], capture_output=True,
                                  text=True, check=True).stdout.strip()
        self.assertEqual(release.get("date"), released)

    def test_screenshot_is_the_first_runs_picture(self):
        image = self.component.find("screenshots/screenshot[@type='default']/image")
        self.assertTrue(image.text.strip().endswith("/" + os.path.basename(SCREENSHOT)), image.text)
        # The file beside the metadata is what scripts/first-run saved (desktop_first_run checks
        # that a first run makes a picture of this size).
        self.assertEqual(png_size(SCREENSHOT), (int(image.get("width")), int(image.get("height"))))

    def test_desktop_entry_is_valid_one_window_and_notifies(self):
        result = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "validate_desktop_entry.py"),
                                 DESKTOP], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(DESKTOP, encoding="utf-8")
        self.assertEqual(parser["Desktop Entry"]["SingleMainWindow"], "true")
        # The page's notifications are the application's own: GNOME's settings list it with them.
        self.assertEqual(parser["Desktop Entry"]["X-GNOME-UsesNotifications"], "true")


if __name__ == "__main__":
    unittest.main()
