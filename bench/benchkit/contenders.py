"""The four programs that show the fixture server's page, and how each is started.

Wendlow and the pywebview program launch the server themselves, like a user's start; the
floor program and Chromium are pointed at a server the benchmark has started already."""

import os

from benchkit import peers

FIXTURE_SOURCE_PARTS = ("tests", "fixtures", "server")


class Contender:
    name = ""
    label = ""
    launches_server = False

    def command(self, url):
        raise NotImplementedError

    def environment(self, base, repo):
        return dict(base)


class Wendlow(Contender):
    name = "wendlow"
    label = "Wendlow"
    launches_server = True

    def __init__(self, executable, variables=None):
        self.executable = executable
        self.variables = dict(variables or {})  # set for it alone, as a user would

    def command(self, url):
        return [self.executable]

    def environment(self, base, repo):
        env = dict(base)
        env["TALLOWBY_SOURCE"] = os.path.join(repo, *FIXTURE_SOURCE_PARTS)
        env["TALLOWBY_PYTHON"] = "/usr/bin/python3"
        env.update(self.variables)
        return env


class Floor(Contender):
    name = "floor"
    label = "GTK+WebKitGTK floor"

    def __init__(self, executable):
        self.executable = executable

    def command(self, url):
        return [self.executable, url]


class PyWebView(Contender):
    name = "pywebview"
    label = "Python pywebview"
    launches_server = True

    def __init__(self, repo):
        self.source = os.path.join(repo, *FIXTURE_SOURCE_PARTS)

    def command(self, url):
        return ["/usr/bin/python3", peers.PYWEBVIEW_SHELL, self.source]


class Chromium(Contender):
    name = "chromium"
    label = "chromium --app"

    def __init__(self, executable, profile):
        self.executable = executable
        self.profile = profile

    def command(self, url):
        flags = ["--app=" + url, "--user-data-dir=" + self.profile, "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-gpu", "--window-size=1280,820", "--password-store=basic"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        return [self.executable] + flags
