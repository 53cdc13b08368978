"""`wendlow --version` and `wendlow --help` (GApplication's help) answer without a display, a
window or a server; every other option, GTK's options included, and an empty file name is
refused with status 2 (file names are the application's to open). Run with no display at all, so anything that
reached GTK would end the process otherwise."""

import os
import shutil
import subprocess
import unittest
import uuid

import desktop_session as session

VERSION = os.environ.get("WENDLOW_VERSION", "")


def processes_marked(marker):
    """The processes whose environment carries `marker`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as stream:
                if ("WENDLOW_TEST_MARKER=" + marker).encode() in stream.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class CommandLine(unittest.TestCase):

    def run_app(self, *arguments, program=session.APP):
        home = session.private_home(self, "cli")
        env = session.isolated_environment(home)
        env["TALLOWBY_SOURCE"] = os.path.join(home, "no-server-here")
        return subprocess.run([program, *arguments], env=env, cwd=home, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60)

    def test_version_and_help_answer_without_a_display(self):
        cases = [
            (["--version"], "wendlow %s\n" % VERSION),
            (["--help"], "Usage:\n  wendlow [OPTION"),
            (["-h"], "Usage:\n  wendlow [OPTION"),
            (["--help-all"], "Usage:\n  wendlow [OPTION"),
            (["--version", "--help"], "Usage:\n  wendlow [OPTION"),
            (["--help"], "Usage:\n  wendlow [OPTION…] [FILE…]\n"),
            (["--version", "song.wav"], "wendlow %s\n" % VERSION),
        ]
        for arguments, beginning in cases:
            with self.subTest(arguments=arguments):
                result = self.run_app(*arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(beginning), result.stdout)
                self.assertEqual(result.stderr, "")

    def test_other_arguments_are_refused_with_status_two(self):
        cases = (["--display=:0"], ["--class", "Other"], ["--gtk-debug=all"], ["-v"], ["--Version"], ["--Inspector"],
                 ["--inspector", "--bogus", "song.wav"], [""], ["song.wav", ""])
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = self.run_app(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith("wendlow: "), result.stderr)
                self.assertIn("wendlow --help", result.stderr)

    def test_without_a_display_the_server_it_started_is_stopped_before_it_ends(self):
        # The server starts before GTK opens the display; when there is none, the program
        # stops that server (here one that ignores SIGTERM) and waits for it before it ends.
        home = session.private_home(self, "no-display")
        marker = "no-display-" + uuid.uuid4().hex
        env = session.isolated_environment(home)
        env.update(TALLOWBY_SOURCE=session.FIXTURE_SOURCE, FIXTURE_MODE="ignore-term",
                   FIXTURE_LOG=os.path.join(home, "fixture.log"), WENDLOW_TEST_STOP_GRACE_SECONDS="1",
                   WENDLOW_TEST_MARKER=marker)
        result = subprocess.run([session.APP], env=env, cwd=home, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("wendlow: cannot open display", result.stderr)
        self.assertEqual(processes_marked(marker), [], "nothing the program started is left")

    def test_the_program_finds_its_shell_through_a_link_and_says_when_it_is_missing(self):
        # The program is a loader: the application is the shell module installed beside it.
        place = session.private_home(self, "elsewhere")
        link = os.path.join(place, "linked-wendlow")
        os.symlink(os.path.realpath(session.APP), link)
        result = self.run_app("--version", program=link)
        self.assertEqual((result.returncode, result.stdout), (0, "wendlow %s\n" % VERSION), result.stderr)

        alone = os.path.join(place, "wendlow")
        shutil.copy2(session.APP, alone)
        result = self.run_app("--version", program=alone)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertTrue(result.stderr.startswith("wendlow: "), result.stderr)
        self.assertIn("wendlow-shell.so", result.stderr)


if __name__ == "__main__":
    unittest.main()
