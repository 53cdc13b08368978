#!/usr/bin/python3
"""desktop-file-validate, with one allowance: Debian 12's desktop-file-utils (0.26) predates
version 1.5 of the desktop entry format and calls its SingleMainWindow key unknown.
Every other complaint fails.

    validate_desktop_entry.py <file.desktop>...
"""

import subprocess
import sys

KNOWN_NEWER_KEY = 'file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending the format should start with "X-"'


def complaints(path):
    result = subprocess.run(["desktop-file-validate", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    lines = [line for line in result.stdout.splitlines() if line.strip()]
    left = [line for line in lines if not line.endswith(KNOWN_NEWER_KEY)]
    if result.returncode != 0 and not lines:
        left = ["%s: desktop-file-validate ended with status %d" % (path, result.returncode)]
    return left


def main(paths):
    left = [line for path in paths for line in complaints(path)]
    for line in left:
        print(line)
    return 1 if left or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
