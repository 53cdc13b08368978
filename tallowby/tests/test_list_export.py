"""The export's suggested file name."""

import unittest

from tallowby.list_export import file_name


class FileNameTest(unittest.TestCase):
    def test_named_after_the_folder_without_what_a_file_name_cannot_hold(self):
        cases = [("/home/u/音效库", "音效库 音效列表.csv"), ("/home/u/Rain/", "Rain 音效列表.csv"),
                 ("/", "音效库 音效列表.csv"), ('/x/a"b\\c', "a b c 音效列表.csv"),
                 ("/x/line\nbreak\x7f", "line break 音效列表.csv"), ("/x/..", "音效列表.csv"),
                 ("/x/.hidden", "hidden 音效列表.csv")]
        for folder, expected in cases:
            with self.subTest(folder=folder):
                self.assertEqual(file_name(folder), expected)


if __name__ == "__main__":
    unittest.main()
