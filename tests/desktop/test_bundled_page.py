"""The bundled server's page with the shell's doors as the page contract gives them, offered by a
WebKitGTK view of the test's own (bundled_page_driver.py): a folder opened is listed with its
subfolders; each row offers "在文件管理器中显示" where the reveal door is there (and asks for
exactly its file), and not where it is missing; a large folder read is told of by a
notification; the export downloads the list shown as CSV with its name, and the page tells
where it went, that it was cancelled or that it failed."""

import json
import os
import subprocess
import sys
import unittest

import desktop_session as session

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bundled_page_driver.py")
SOUNDS = 520  # a large folder: more than the page's 500
HUGE = 5012  # more than the 5000 the list shows


class BundledPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not session.SOURCE_DIR:
            raise unittest.SkipTest("run through CTest, which names the source folder")

    def setUp(self):
        self.home = session.private_home(self, "bundled-page")
        self.env = session.isolated_environment(self.home)
        self.folder = os.path.join(self.home, "音效库")
        for index in range(SOUNDS):
            path = os.path.join(self.folder, "组%d" % (index % 4), "s%03d.wav" % index)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as stream:
                stream.write(b"RIFF")
        self.display = session.VirtualDisplay().start()
        self.addCleanup(self.display.stop)
        self.bus = session.SessionBus(self.env).start()
        self.addCleanup(self.bus.stop)
        self.env.update(DISPLAY=self.display.name, DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.server = subprocess.Popen([sys.executable, "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"],
                                       cwd=session.SOURCE_DIR, env=dict(self.env, PYTHONDONTWRITEBYTECODE="1"),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_server)
        line = self.server.stdout.readline().decode("utf-8")
        self.assertTrue(line.startswith("Tallowby已启动："), line)
        self.url = line.split("：", 1)[1].strip()

    def stop_server(self):
        self.server.terminate()
        self.server.wait(timeout=30)
        self.server.stdout.close()

    def drive(self, with_reveal):
        downloads = os.path.join(self.home, "downloads")
        os.makedirs(downloads, exist_ok=True)
        huge = os.path.join(self.home, "大库")
        for index in range(HUGE):
            path = os.path.join(huge, "%d" % (index % 10), "h%05d.ogg" % index)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "wb").close()
        self.huge = huge
        run = subprocess.run(["/usr/bin/python3", DRIVER, self.url, self.folder, "1" if with_reveal else "0", downloads,
                              huge],
                             env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        seen = {}
        for line in run.stdout.decode("utf-8").splitlines():
            record = json.loads(line)
            seen[record.pop("kind")] = record
        self.assertIn("done", seen, "the driver ended early: %r\n%s" % (seen, run.stderr.decode("utf-8", "replace")))
        return seen

    def test_with_the_doors(self):
        seen = self.drive(with_reveal=True)
        self.assertEqual(seen["listed"], {"status": "共 %d 个音效文件。" % SOUNDS, "rows": SOUNDS})
        self.assertEqual(seen["reveal-buttons"], {"count": SOUNDS, "texts": ["在文件管理器中显示"]})
        first = os.path.join(self.folder, "组0", "s000.wav")
        self.assertEqual(seen["reveal-message"]["body"], {"paths": [first]})
        self.assertEqual(seen["reveal-failed"]["status"], "无法在文件管理器中显示该文件。")
        self.assertEqual(seen["notifications"]["notifications"],
                         [{"title": "音效文件夹已读取", "body": "“音效库”中有 %d 个音效文件。" % SOUNDS}])
        download = seen["download"]
        self.assertEqual(download["suggested"], "音效库 音效列表.csv")
        self.assertTrue(download["disposition"].startswith("attachment;"), download)
        rows = download["content"].splitlines()
        # The list as the search ("s00") shows it.
        self.assertEqual(rows[:2], ["名称,相对路径,格式,大小（字节）", "s000.wav,组0/s000.wav,wav,4"])
        self.assertEqual(len(rows), 11)
        self.assertEqual(seen["download-finished"]["status"], "已导出列表：" + download["path"])
        self.assertEqual(seen["download-cancelled"]["status"], "已取消导出。")
        self.assertEqual(seen["download-failed"]["status"], "导出失败：磁盘已满")
        self.assertEqual(seen["huge"], {"status": "显示前 5000 个，共 %d 个音效文件。" % HUGE, "rows": 5000,
                                        "label": self.huge})

    def test_without_the_reveal_door_the_rows_offer_no_reveal(self):
        seen = self.drive(with_reveal=False)
        self.assertEqual(seen["listed"]["rows"], SOUNDS)
        self.assertEqual(seen["reveal-buttons"]["count"], 0)
        self.assertNotIn("reveal-message", seen)


if __name__ == "__main__":
    unittest.main()
