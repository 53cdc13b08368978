"""Driver of the end-to-end tests: virtual display, session bus, the application under test,
and the ways to observe it (accessibility tree, X11 properties, process table, fixture log).

The session itself (display, bus, folders, screenshots, waiting) is scripts/virtual_session,
shared with the desktop tests, the benchmark and the first run."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
