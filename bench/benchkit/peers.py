"""The programs Wendlow is compared with: their Debian packages (installed here, not by
scripts/install-deps, because no test needs them) and the platform floor, built from C."""

import os
import shutil
import subprocess

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FLOOR_SOURCE = os.path.join(HERE, "webview_floor.c")
PYWEBVIEW_SHELL = os.path.join(HERE, "pywebview_shell.py")

# python3-webview depends on "Qt WebEngine or the GTK pieces"; naming the GTK pieces makes
# apt choose them, so the Python contender runs on the same engine (WebKitGTK) as Wendlow.
# Recommends are left out: they would bring systemd, CUPS and Qt.
PACKAGES = ["python3-webview", "gir1.2-webkit2-4.0", "python3-gi-cairo", "chromium"]


def missing_packages():
    missing = []
    for package in PACKAGES:
        status = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", package],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        if status != "installed":
            missing.append(package)
    return missing


def install_missing():
    """Installs the peers' packages that are missing; does nothing when all are there."""
    missing = missing_packages()
    if not missing:
        return []
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("bench: installing %s" % " ".join(missing), flush=True)
    command = sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing
    if subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode != 0:
        subprocess.run(sudo + ["apt-get", "update", "-q"], env=env, stdin=subprocess.DEVNULL, check=True)
        subprocess.run(command, env=env, stdin=subprocess.DEVNULL, check=True)
    return missing


def build_floor(output_dir):
    """Compiles the least GTK 3 + WebKitGTK program that shows a URL; returns its path."""
    os.makedirs(output_dir, exist_ok=True)
    target = os.path.join(output_dir, "webview_floor")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True,
                           stdout=subprocess.PIPE, text=True).stdout.split()
    subprocess.run([shutil.which("cc") or "cc", "-O2", "-Wall", "-Wextra", "-Werror", "-o", target,
                    FLOOR_SOURCE] + flags, check=True)
    return target


def chromium_path():
    return shutil.which("chromium")
