"""The same shell written the short way in Python with pywebview (Debian's python3-webview,
GTK backend): launch the server, read its output up to the announcement, check the
one-time token, show the page; stop the server when the window has gone.

    /usr/bin/python3 bench/pywebview_shell.py SOURCE_DIR

SIGTERM closes the window like a quit. The page's URL goes to standard output."""

import http.client
import os
import signal
import subprocess
import sys
import threading
import uuid

import webview
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from virtual_session import children  # noqa: E402

ANNOUNCEMENT = "Tallowby已启动："
GRACE_SECONDS = 2.0


def launch(source, token):
    env = dict(os.environ, PYTHONIOENCODING="utf-8", PYTHONDONTWRITEBYTECODE="1",
               TALLOWBY_STARTUP_PROBE=token)
    return subprocess.Popen([sys.executable, "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"],
                            cwd=source, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)


def announced_url(server):
    for raw in server.stdout:
        line = raw.decode("utf-8", "replace").strip()
        if line.startswith(ANNOUNCEMENT):
            return line[len(ANNOUNCEMENT):].strip()
    raise SystemExit("the server ended without announcing its address")


def probe(url, token):
    host_port = url.split("//", 1)[1].rstrip("/")
    host, port = host_port.rsplit(":", 1)
    connection = http.client.HTTPConnection(host, int(port), timeout=3)
    try:
        connection.request("GET", "/api/startup-probe/" + token)
        return connection.getresponse().status == 204
    finally:
        connection.close()


def drain(stream):
    for _ in stream:
        pass


def main():
    token = uuid.uuid4().hex
    server = launch(sys.argv[1], token)
    try:
        url = announced_url(server)
        threading.Thread(target=drain, args=(server.stdout,), daemon=True).start()
        if not probe(url, token):
            raise SystemExit("the server at %s is not the one started here" % url)
        print(url, flush=True)
        window = webview.create_window("TESKAR DUDIV", url, width=1280, height=820)
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: window.destroy() or False)
        webview.start(gui="gtk")
    finally:
        children.stop(server, GRACE_SECONDS)


if __name__ == "__main__":
    main()
