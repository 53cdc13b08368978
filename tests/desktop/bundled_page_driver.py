#!/usr/bin/python3
"""Shows the bundled server's page in a WebKitGTK view that offers the page the shell's doors
as the page contract gives them (the file manager's "tallowby-reveal", downloads, notifications,
"tallowby-open"), drives the page as a user would and prints what it saw, one JSON object a
line, on standard output.

    bundled_page_driver.py URL FOLDER WITH_REVEAL(0|1) DOWNLOAD_FOLDER HUGE_FOLDER

Run on a display (DISPLAY set) with Debian's Python (python3-gi, WebKit2 4.1).
"""

import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

LIMIT = 60.0


def say(kind, **values):
    values["kind"] = kind
    print(json.dumps(values, ensure_ascii=False), flush=True)


def spin_until(condition, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    context = GLib.MainContext.default()
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            say("timeout", what=what)
            sys.exit(3)
        context.iteration(False) or time.sleep(0.01)


class Page:
    def __init__(self, url, with_reveal, downloads):
        self.messages = []
        self.asked = []
        self.notifications = []
        self.downloads = []
        self.download_folder = downloads
        manager = WebKit2.UserContentManager()
        names = ["tallowby", "tallowby-drag"] + (["tallowby-reveal"] if with_reveal else [])
        for name in names:
            manager.connect("script-message-received::" + name, self.on_message, name)
            manager.register_script_message_handler(name)
        context = WebKit2.WebContext()  # its data in the private XDG folders of the run
        context.connect("download-started", self.on_download)
        self.view = WebKit2.WebView(user_content_manager=manager, web_context=context)
        self.view.connect("permission-request", self.on_permission)
        self.view.connect("show-notification", self.on_notification)
        window = Gtk.Window()
        window.set_default_size(1000, 800)
        window.add(self.view)
        window.show_all()
        self.loaded = False
        self.view.connect("load-changed", self.on_load)
        self.view.load_uri(url)
        spin_until(lambda: self.loaded, "the page to load")

    def on_load(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            self.loaded = True

    def on_message(self, manager, result, name):
        value = result.get_js_value() if hasattr(result, "get_js_value") else result
        self.messages.append({"handler": name, "body": json.loads(value.to_json(0))})

    def on_permission(self, view, request):
        self.asked.append(type(request).__name__)
        if isinstance(request, WebKit2.NotificationPermissionRequest):
            request.allow()
            return True
        return False

    def on_notification(self, view, notification):
        self.notifications.append({"title": notification.get_title(), "body": notification.get_body()})
        return True

    def on_download(self, context, download):
        record = {"state": "started"}
        self.downloads.append(record)

        def destination(download, suggested):
            record["suggested"] = suggested
            record["path"] = os.path.join(self.download_folder, "export.csv")
            download.set_destination(GLib.filename_to_uri(record["path"], None))
            return True

        def finished(download):
            record["state"] = "finished" if record["state"] != "failed" else "failed"

        def failed(download, error):
            record["state"] = "failed"

        def response(download, _):
            answer = download.get_response()
            record["disposition"] = answer.get_http_headers().get_one("Content-Disposition")

        download.connect("decide-destination", destination)
        download.connect("finished", finished)
        download.connect("failed", failed)
        download.connect("notify::response", response)

    def js(self, script):
        holder = {}

        def done(view, result):
            try:
                holder["value"] = json.loads(view.evaluate_javascript_finish(result).to_json(0) or "null")
            except GLib.Error as error:
                holder["error"] = error.message
        self.view.evaluate_javascript("JSON.parse(JSON.stringify((function () {%s})()) || 'null')" % script,
                                      -1, None, None, None, done)
        spin_until(lambda: holder, "the script %r" % script[:60])
        if "error" in holder:
            say("script-error", script=script, error=holder["error"])
            sys.exit(4)
        return holder["value"]

    def text(self, element_id):
        return self.js("return document.getElementById(%s).textContent;" % json.dumps(element_id))

    def wait_text(self, element_id, prefix):
        return spin_until(lambda: (self.text(element_id) or "").startswith(prefix) and self.text(element_id),
                          "#%s to begin with %r" % (element_id, prefix))

    def click(self, element_id):
        """A click of the pointer in the middle of the element, through the X server."""
        box = self.js("const box = document.getElementById(%s).getBoundingClientRect(); "
                      "return [box.x + box.width / 2, box.y + box.height / 2];" % json.dumps(element_id))
        _, left, top = self.view.get_window().get_origin()
        subprocess.run(["xdotool", "mousemove", str(int(left + box[0])), str(int(top + box[1])), "click", "1"],
                       check=True, timeout=30)

    def dispatch(self, event, detail):
        self.js("window.dispatchEvent(new CustomEvent(%s, {detail: %s}));" % (json.dumps(event), json.dumps(detail)))


def main():
    url, folder, with_reveal, downloads, huge = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4], sys.argv[5]
    Gtk.init(None)
    page = Page(url, with_reveal, downloads)
    # "选择本机音效文件夹" clicked as a user does, and the folder chosen in the dialog.
    page.click("btn-directory")
    spin_until(lambda: {"handler": "tallowby", "body": {"kind": "directory"}} in page.messages, "the dialog request")
    page.dispatch("tallowby-file-dialog", {"kind": "directory", "path": folder})
    say("listed", status=page.wait_text("list-status", "共"),
        rows=page.js("return document.querySelectorAll('#files li').length;"))
    reveal = page.js("return Array.from(document.querySelectorAll('#files .reveal'), b => b.textContent);")
    say("reveal-buttons", count=len(reveal), texts=sorted(set(reveal)))
    notified = spin_until(lambda: page.notifications, "a notification", 30)
    say("notifications", notifications=notified)
    if reveal:
        page.js("document.querySelector('#files li .reveal').click();")
        message = spin_until(lambda: [m for m in page.messages if m["handler"] == "tallowby-reveal"],
                             "the page's reveal message")
        say("reveal-message", body=message[0]["body"],
            player=page.text("player-status"))
        page.dispatch("tallowby-reveal", {"paths": message[0]["body"]["paths"], "shown": False})
        say("reveal-failed", status=page.wait_text("action-status", "无法"))
    # The export: the row's download, and the shell's report of where it went.
    page.js("document.getElementById('search').value = 's00'; "
            "document.getElementById('search').dispatchEvent(new Event('input'));")
    page.js("document.getElementById('btn-export').click();")
    download = spin_until(lambda: [d for d in page.downloads if d["state"] != "started"], "the export's download")[0]
    with open(download["path"], encoding="utf-8-sig") as stream:
        download["content"] = stream.read()
    say("download", **download)
    page.dispatch("tallowby-download", {"name": download["suggested"], "path": download["path"], "state": "finished",
                                        "error": None})
    say("download-finished", status=page.wait_text("action-status", "已导出"))
    page.dispatch("tallowby-download", {"name": "x.csv", "path": None, "state": "cancelled", "error": None})
    say("download-cancelled", status=page.wait_text("action-status", "已取消"))
    page.dispatch("tallowby-download", {"name": "x.csv", "path": None, "state": "failed", "error": "磁盘已满"})
    say("download-failed", status=page.wait_text("action-status", "导出失败"))
    # A folder opened with the application, with more sounds than the list shows.
    page.js("document.getElementById('search').value = ''; "
            "document.getElementById('search').dispatchEvent(new Event('input'));")
    page.dispatch("tallowby-open", {"paths": [huge]})
    say("huge", status=page.wait_text("list-status", "显示前"),
        rows=page.js("return document.querySelectorAll('#files li').length;"),
        label=page.text("result-directory"))
    say("done")


if __name__ == "__main__":
    main()
