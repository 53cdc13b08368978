"""Folder listing rules that need no server."""

import os
import tempfile
import unittest
from unittest import mock

from tallowby import audio_listing
from tallowby.audio_listing import ListingError, is_audio_name, list_audio_files


def make_files(folder, names, content=b""):
    for name in names:
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(content)


def relatives(listing):
    return [item["relative"] for item in listing["files"]]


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
        with tempfile.TemporaryDirectory() as folder:
            for error, status, code in cases:
                with self.subTest(code=code), mock.patch.object(audio_listing.os, "scandir", side_effect=error):
                    with self.assertRaises(ListingError) as raised:
                        list_audio_files(folder)
                    self.assertEqual((raised.exception.status, raised.exception.code), (status, code))


class RecursiveListingTest(unittest.TestCase):
    def setUp(self):
        # Its clean-up opens closed folders first.
        temporary = tempfile.TemporaryDirectory()
        self.addCleanup(temporary.cleanup)
        self.folder = temporary.name

    def test_subfolders_are_listed_by_their_path_below_the_folder(self):
        make_files(self.folder, ["雨/小雨.wav", "雨/大雨/暴雨.FLAC", "b.mp3", "A/z.ogg", "A/notes.txt",
                                 ".hidden/x.wav", "visible/.x.wav", "empty/.keep"], b"abc")
        listing = list_audio_files(self.folder)
        self.assertEqual(relatives(listing), ["A/z.ogg", "b.mp3", "雨/大雨/暴雨.FLAC", "雨/小雨.wav"])
        deep = listing["files"][2]
        self.assertEqual(deep, {"name": "暴雨.FLAC", "relative": "雨/大雨/暴雨.FLAC", "format": "flac", "size": 3,
                                "path": os.path.join(self.folder, "雨", "大雨", "暴雨.FLAC")})
        self.assertEqual((listing["total"], listing["truncated"], listing["complete"], listing["skipped_folders"]),
                         (4, False, True, 0))

    def test_the_limit_keeps_the_first_by_path_and_counts_them_all(self):
        make_files(self.folder, ["c/3.wav", "a/1.wav", "b/2.wav", "d.wav", "e/f/g.wav"])
        with mock.patch.object(audio_listing, "MAX_FILES", 3):
            listing = list_audio_files(self.folder)
        self.assertEqual(relatives(listing), ["a/1.wav", "b/2.wav", "c/3.wav"])
        self.assertEqual((listing["total"], listing["truncated"], listing["complete"]), (5, True, True))
        self.assertEqual(len(list_audio_files(self.folder, limit=1)["files"]), 1)

    def test_a_walk_too_long_ends_and_says_so(self):
        make_files(self.folder, ["%02d/x.wav" % number for number in range(20)])
        with mock.patch.object(audio_listing, "MAX_ENTRIES", 15):
            listing = list_audio_files(self.folder)
        self.assertFalse(listing["complete"])
        self.assertLess(listing["total"], 20)

    def test_unreadable_subfolders_are_skipped_and_counted(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every folder")
        make_files(self.folder, ["open/a.wav", "closed/b.wav"])
        os.chmod(os.path.join(self.folder, "closed"), 0)
        listing = list_audio_files(self.folder)
        self.assertEqual(relatives(listing), ["open/a.wav"])
        self.assertEqual(listing["skipped_folders"], 1)

    def test_unreadable_subfolders_are_skipped_and_counted_whoever_runs_it(self):
        make_files(self.folder, ["open/a.wav", "closed/b.wav"])
        closed = os.path.join(self.folder, "closed")
        real_scandir = os.scandir

        def scandir(path):
            if path == closed:
                raise PermissionError(13, "denied", path)
            return real_scandir(path)
        with mock.patch.object(audio_listing.os, "scandir", side_effect=scandir):
            listing = list_audio_files(self.folder)
        self.assertEqual(relatives(listing), ["open/a.wav"])
        self.assertEqual(listing["skipped_folders"], 1)

    def test_symbolic_links_are_neither_followed_nor_listed_so_loops_end(self):
        with tempfile.TemporaryDirectory() as private:
            make_files(self.folder, ["real.wav", "sub/inner.wav"], b"RIFF")
            secret = os.path.join(private, "secret.wav")
            make_files(private, ["secret.wav"], b"x" * 12345)
            os.symlink(secret, os.path.join(self.folder, "link.wav"))
            os.symlink(os.path.join(private, "missing.wav"), os.path.join(self.folder, "dangling.wav"))
            os.symlink(private, os.path.join(self.folder, "elsewhere"))
            os.symlink(self.folder, os.path.join(self.folder, "sub", "loop"))
            os.symlink("..", os.path.join(self.folder, "sub", "up"))
            listing = list_audio_files(self.folder)
        self.assertEqual(relatives(listing), ["real.wav", "sub/inner.wav"])

    def test_a_folder_seen_again_is_read_once(self):
        # As through a bind mount of a folder inside itself: the same device and inode.
        make_files(self.folder, ["a.wav", "sub/b.wav"])
        sub = os.path.join(self.folder, "sub")
        top = os.stat(self.folder)
        walk = audio_listing._Walk()
        self.assertEqual(walk.folder(self.folder, "", top)[0][0], sub)
        self.assertEqual(walk.folder(self.folder, "again/", top), [])
        self.assertEqual([item["relative"] for item in walk.found], ["a.wav"])

    def test_names_that_are_not_utf8_stay_readable(self):
        make_files(os.fsencode(self.folder), [b"bad\xff.wav", b"d\xfe/x.wav"])
        listing = list_audio_files(self.folder)
        # Without a path: the page could not hand it on for a drag or play it.
        self.assertEqual(listing["files"][0], {"name": "bad\ufffd.wav", "relative": "bad\ufffd.wav",
                                               "format": "wav", "size": 0, "path": None})
        self.assertEqual(listing["files"][1]["relative"], "d\ufffd/x.wav")
        self.assertIsNone(listing["files"][1]["path"])


if __name__ == "__main__":
    unittest.main()
