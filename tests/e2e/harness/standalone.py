"""A fixture server started by the test itself, not by the application: another origin on
127.0.0.1 that a page may try to reach."""

import os
import re
import subprocess
import uuid

from harness.fixture_log import EventLog
from harness.waiting import wait_until

ANNOUNCEMENT = re.compile(r"Tallowby已启动：http://127\.0\.0\.1:(\d+)/")


class StandaloneServer:
    def __init__(self, session, fixture_source, artifacts, name="foreign", **options):
        self.log = EventLog(os.path.join(artifacts, "%s-fixture.jsonl" % name))
        self.output_path = os.path.join(artifacts, "%s-output.txt" % name)
        env = session.base_environment()
        env.update({"FIXTURE_LOG": self.log.path, "PYTHONIOENCODING": "utf-8", "PYTHONDONTWRITEBYTECODE": "1",
                    "TALLOWBY_STARTUP_PROBE": uuid.uuid4().hex,
                    "TALLOWBY_LOCK_PATH": os.path.join(session.work, "%s.lock" % name)})
        env.update(options)
        with open(self.output_path, "wb") as output:
            self.process = subprocess.Popen(["python3", "-u", "-m", "tallowby.server", "--no-browser", "--port", "0"],
                                            cwd=fixture_source, env=env, stdin=subprocess.DEVNULL,
                                            stdout=output, stderr=subprocess.STDOUT)
        self.port = int(wait_until(self._announced_port, "the %s server's announcement" % name, 30))
        self.origin = "http://127.0.0.1:%d" % self.port

    def _announced_port(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as stream:
            found = ANNOUNCEMENT.search(stream.read())
        return found.group(1) if found else None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
