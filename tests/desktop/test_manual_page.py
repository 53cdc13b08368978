"""The installed manual page says what `wendlow --help` says: the same usage, the same options
and the same environment variables, and the version of the program."""

import gzip
import os
import re
import subprocess
import unittest

import desktop_session as session

VERSION = os.environ.get("WENDLOW_VERSION", "")
MAN_PAGE = os.path.join(session.BUILD_DIR, "data", "man", "wendlow.1.gz")
OPTION = re.compile(r"^\s+((?:-\w, )?--[\w-]+(?:[ =]\S+)?)")
VARIABLE = re.compile(r"^\s+([A-Z][A-Z0-9_]+)\b")


def sections(text):
    """{heading: [lines]} of a text whose headings start a line and end with ":" or are
    in capitals (how --help and man's rendering set them)."""
    found, current = {}, None
    for line in text.splitlines():
        stripped = line.strip()
        if line and not line[0].isspace() and (stripped.endswith(":") or stripped.isupper()):
            current = stripped.rstrip(":").upper()
            found[current] = []
        elif current:
            found[current].append(line)
    return found


def spellings(lines, pattern):
    return sorted({match.group(1) for match in map(pattern.match, lines) if match})


class ManualPage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # In a UTF-8 locale, as the manual page is written (GLib's help writes "…" there).
        result = subprocess.run([session.APP, "--help"], capture_output=True, text=True, timeout=60,
                                env=dict(os.environ, DISPLAY="", WAYLAND_DISPLAY="", LC_ALL="C.UTF-8"))
        assert result.returncode == 0, result.stderr
        cls.help_text = result.stdout
        cls.help = sections(result.stdout)
        rendered = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", MAN_PAGE], capture_output=True,
                                  text=True, timeout=60, env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="",
                                                                  MANPAGER="cat", PAGER="cat"))
        assert rendered.returncode == 0, rendered.stderr
        cls.rendered_errors = rendered.stderr
        cls.manual = sections(re.sub(".\b", "", rendered.stdout))

    def test_renders_without_warnings(self):
        self.assertEqual(self.rendered_errors, "")

    def test_synopsis_is_the_usage_of_help(self):
        lines = self.help_text.splitlines()
        self.assertEqual(lines[0], "Usage:")
        synopsis = " ".join(" ".join(self.manual["SYNOPSIS"]).split())
        self.assertEqual(synopsis, " ".join(lines[1].split()))

    def test_lists_the_options_of_help(self):
        # GApplication's help lists its own options and the program's under headings of their
        # own ("Help Options:", "Application Options:").
        listed = [line for heading, lines in self.help.items() if heading.endswith("OPTIONS") for line in lines]
        options = spellings(listed, OPTION)
        self.assertIn("--inspector", options)
        self.assertIn("-h, --help", options)
        self.assertEqual(spellings(self.manual["OPTIONS"], OPTION), options)

    def test_lists_the_environment_of_help(self):
        variables = spellings(self.help["ENVIRONMENT"], VARIABLE)
        self.assertTrue(variables, "no variables found in --help")
        self.assertEqual(spellings(self.manual["ENVIRONMENT"], VARIABLE), variables)

    def test_names_this_version(self):
        with gzip.open(MAN_PAGE, "rt", encoding="utf-8") as stream:
            title = next(line for line in stream if line.startswith(".TH "))
        self.assertIn('"Wendlow %s"' % VERSION, title)


if __name__ == "__main__":
    unittest.main()
