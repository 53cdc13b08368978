"""The library folder kept across runs, and what may be played."""

import json
import os
import stat
import tempfile
import unittest
from unittest import mock

from tallowby import library
from tallowby.audio_files import AudioRefused, byte_range
from tallowby.library import Library, LibraryError, default_state_path, read_kept_folder, write_kept_folder


class StatePathTest(unittest.TestCase):
    def test_the_users_state_folder_per_the_base_directories(self):
        cases = [({"XDG_STATE_HOME": "/s", "HOME": "/h"}, "/s/tallowby/library.json"),
                 ({"XDG_STATE_HOME": "", "HOME": "/h"}, "/h/.local/state/tallowby/library.json"),
                 # A relative value is not a base directory and is left aside.
                 ({"XDG_STATE_HOME": "state", "HOME": "/h"}, "/h/.local/state/tallowby/library.json"),
                 ({"HOME": "/h"}, "/h/.local/state/tallowby/library.json")]
        for env, expected in cases:
            with self.subTest(env=env), mock.patch.dict(os.environ, env, clear=True):
                self.assertEqual(default_state_path(), expected)


class KeptFolderTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.base = folder.name
        self.path = os.path.join(self.base, "state", "tallowby", "library.json")

    def write_raw(self, data):
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "wb") as stream:
            stream.write(data)

    def test_written_for_the_user_alone_and_read_back(self):
        old = os.umask(0)
        try:
            write_kept_folder(self.path, "/音效/雨 声")
        finally:
            os.umask(old)
        self.assertEqual(read_kept_folder(self.path), "/音效/雨 声")
        self.assertEqual(stat.S_IMODE(os.stat(self.path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.path)).st_mode), 0o700)
        write_kept_folder(self.path, "/other")
        self.assertEqual(read_kept_folder(self.path), "/other")
        # Nothing of the writes is left beside it.
        self.assertEqual(os.listdir(os.path.dirname(self.path)), ["library.json"])

    def test_a_failed_write_leaves_the_old_file_whole(self):
        write_kept_folder(self.path, "/old")
        with mock.patch.object(library.os, "replace", side_effect=OSError(28, "no space")):
            with self.assertRaises(OSError):
                write_kept_folder(self.path, "/new")
        self.assertEqual(read_kept_folder(self.path), "/old")
        self.assertEqual(os.listdir(os.path.dirname(self.path)), ["library.json"])

    def test_damaged_or_missing_means_none(self):
        cases = [b"", b"{", b"\xff\xfe", b"[]", b"null", b'{"dir": 5}', b'{"dir": "relative/x"}',
                 b'{"dir": ""}', b'{"dir": "/a\\u0000b"}', b'{"dir": "/bad\\udcff"}', b'{"folder": "/x"}',
                 b'{"dir": "/' + b"x" * (70 * 1024) + b'"}']
        self.assertIsNone(read_kept_folder(self.path))
        self.assertIsNone(read_kept_folder(None))
        for data in cases:
            with self.subTest(data=data[:30]):
                self.write_raw(data)
                self.assertIsNone(read_kept_folder(self.path))

    def test_what_is_not_a_regular_file_means_none_without_waiting(self):
        os.makedirs(self.path)
        self.assertIsNone(read_kept_folder(self.path))
        os.rmdir(self.path)
        os.mkfifo(self.path)
        self.assertIsNone(read_kept_folder(self.path))

    def test_a_chosen_folder_is_kept_for_the_next_run(self):
        folder = os.path.join(self.base, "音效库")
        os.mkdir(folder)
        first = Library(self.path)
        self.assertIsNone(first.folder())
        self.assertTrue(first.choose(folder))
        self.assertEqual(first.folder(), folder)
        self.assertEqual(Library(self.path).folder(), folder)
        with open(self.path, encoding="utf-8") as stream:
            self.assertEqual(json.load(stream), {"dir": folder})

    def test_only_an_existing_folder_can_be_chosen(self):
        plain = os.path.join(self.base, "a.wav")
        open(plain, "wb").close()
        chosen = Library(self.path)
        cases = [("relative", 400, "invalid_dir"), ("", 400, "invalid_dir"), (5, 400, "invalid_dir"),
                 ("/bad\udcff", 400, "invalid_dir"), (os.path.join(self.base, "missing"), 404, "not_found"),
                 (plain, 400, "not_a_directory")]
        for value, status, code in cases:
            with self.subTest(value=value):
                with self.assertRaises(LibraryError) as raised:
                    chosen.choose(value)
                self.assertEqual((raised.exception.status, raised.exception.code), (status, code))
        self.assertIsNone(chosen.folder())
        self.assertFalse(os.path.exists(self.path))

    def test_a_folder_that_cannot_be_kept_is_still_the_library_of_this_run(self):
        os.makedirs(os.path.dirname(os.path.dirname(self.path)))
        open(os.path.dirname(self.path), "wb").close()  # a file where the folder would be
        chosen = Library(self.path)
        self.assertFalse(chosen.choose(self.base))
        self.assertEqual(chosen.folder(), self.base)
        self.assertFalse(Library(None).choose(self.base))


class HoldsTest(unittest.TestCase):
    def test_the_library_what_was_handed_over_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as base:
            real = os.path.realpath(base)
            for name in ("lib/sub", "dropped", "other", "lib-twin"):
                os.makedirs(os.path.join(real, name))
            state = os.path.join(real, "state.json")
            held = Library(state)
            held.choose(os.path.join(real, "lib"))
            held.give(folders=[os.path.join(real, "dropped")], files=[os.path.join(real, "other", "one.wav")])
            cases = [("lib/a.wav", True), ("lib/sub/b.wav", True), ("lib", True), ("dropped/c.wav", True),
                     ("other/one.wav", True), ("other/two.wav", False), ("lib-twin/a.wav", False),
                     ("a.wav", False), ("state.json", False)]
            for relative, expected in cases:
                with self.subTest(path=relative):
                    self.assertEqual(held.holds(os.path.join(real, relative)), expected)

    def test_the_oldest_hand_overs_are_forgotten_beyond_the_limit(self):
        held = Library(None)
        with mock.patch.object(library, "MAX_GIVEN_FILES", 2):
            held.give(files=["/x/1.wav", "/x/2.wav", "/x/3.wav"])
        self.assertEqual([held.holds(path) for path in ("/x/1.wav", "/x/2.wav", "/x/3.wav")],
                         [False, True, True])


class RangeTest(unittest.TestCase):
    def test_the_ranges_a_player_asks_for(self):
        cases = [(None, 100, None), ("bytes=0-", 100, (0, 99)), ("bytes=0-0", 100, (0, 0)),
                 ("bytes=10-19", 100, (10, 19)), ("bytes=90-200", 100, (90, 99)), ("bytes=-10", 100, (90, 99)),
                 ("bytes=-500", 100, (0, 99)), (" bytes=5-6 ", 100, (5, 6)),
                 # Forms answered with the whole file, as HTTP allows.
                 ("bytes=0-1,5-6", 100, None), ("items=0-1", 100, None), ("bytes=-", 100, None),
                 ("bytes=9-1", 100, None), ("bytes=a-b", 100, None)]
        for header, size, expected in cases:
            with self.subTest(header=header):
                self.assertEqual(byte_range(header, size), expected)

    def test_ranges_the_file_does_not_have(self):
        for header, size in (("bytes=100-", 100), ("bytes=100-200", 100), ("bytes=-0", 100), ("bytes=0-", 0),
                             ("bytes=-5", 0)):
            with self.subTest(header=header, size=size):
                with self.assertRaises(AudioRefused) as raised:
                    byte_range(header, size)
                self.assertEqual(raised.exception.status, 416)


if __name__ == "__main__":
    unittest.main()
