"""Driver of the end-to-end tests: virtual display, session bus, the application under test,
and the ways to observe it (accessibility tree, X11 properties, process table, fixture log)."""
