"""Pieces of the side-by-side benchmark run by bench/compare.py. The private session it runs
in (display, bus, folders) is scripts/virtual_session, shared with the tests and the first run."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
