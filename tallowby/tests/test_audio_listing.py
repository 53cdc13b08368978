"""Folder listing rules that need no server."""

import os
import tempfile
import unittest
from unittest import mock

from tallowby import audio_listing
from tallowby.audio_listing import ListingError, is_audio_name, list_audio_files


class AudioNameTest(unittest.TestCase):
    def test_extensions(self):
        cases = [("a.wav", True), ("A.WAV", True), ("x.y.Flac", True), ("a.aif", True),
                 ("a.aiff", True), ("a.m4a", True), ("a.opus", True), ("a.ogg", True), ("a.mp3", True),
                 ("wav", False), (".wav", False), ("a.wav.txt", False), ("a.mp4", False), ("a.", False)]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(is_audio_name(name), expected)


class ListingErrorsTest(unittest.TestCase):
    def test_operating_system_errors_map_to_statuses(self):
        cases = [(PermissionError(13, "denied"), 403, "permission_denied"),
                 (OSError(5, "i/o"), 500, "unreadable")]
        for error, status, code in cases:
            with self.subTest(code=code), mock.patch.object(audio_listing.os, "scandir", side_effect=error):
                with self.assertRaises(ListingError) as raised:
                    list_audio_files("/somewhere")
                self.assertEqual((raised.exception.status, raised.exception.code), (status, code))

    def test_long_listing_is_cut_and_marked(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("c.wav", "a.wav", "b.wav"):
                open(os.path.join(folder, name), "wb").close()
            with mock.patch.object(audio_listing, "MAX_FILES", 2):
                listing = list_audio_files(folder)
        self.assertTrue(listing["truncated"])
        self.assertEqual(len(listing["files"]), 2)

    def test_names_that_are_not_utf8_stay_readable(self):
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(os.fsencode(folder), b"bad\xff.wav"), "wb").close()
            listing = list_audio_files(folder)
        # Without a path: the page could not hand it on for a drag.
        self.assertEqual(listing["files"], [{"name": "bad\ufffd.wav", "size": 0, "path": None}])

    def test_symbolic_links_are_neither_followed_nor_listed(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as private:
            with open(os.path.join(folder, "real.wav"), "wb") as stream:
                stream.write(b"RIFF")
            secret = os.path.join(private, "secret.wav")
            with open(secret, "wb") as stream:
                stream.write(b"x" * 12345)
            os.symlink(secret, os.path.join(folder, "link.wav"))
            os.symlink(os.path.join(private, "missing.wav"), os.path.join(folder, "dangling.wav"))
            os.symlink(private, os.path.join(folder, "folder.wav"))
            listing = list_audio_files(folder)
        self.assertEqual(listing["files"],
                         [{"name": "real.wav", "size": 4, "path": os.path.join(folder, "real.wav")}])


if __name__ == "__main__":
    unittest.main()
