"""The local server of TESKAR DUDIV: python3 -m tallowby.server [--no-browser] [--port N].

It listens on 127.0.0.1 only, answers connections of the user who runs it only (told by
the owner of the connecting socket; where that cannot be read, as without /proc, nobody is
answered), announces its address on standard output once it listens, and runs until
SIGTERM or SIGINT. Only one copy runs per user.
"""

import argparse
import os
import signal
import sys
import threading
from http.server import ThreadingHTTPServer

from tallowby.connection_owner import is_own_user
from tallowby.event_log import EventLog
from tallowby.http_handler import TallowbyHandler
from tallowby.instance_lock import AlreadyRunning, InstanceLock, default_lock_path

HOST = "127.0.0.1"
PROBE_VARIABLE = "TALLOWBY_STARTUP_PROBE"
ANNOUNCEMENT = "Tallowby已启动：http://%s:%d/\n"
OTHER_INSTANCE = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。\n"
STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT}


class TallowbyServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, probe_token, event_log):
        super().__init__((HOST, port), TallowbyHandler)
        self.port = self.server_address[1]
        self.probe_token = probe_token
        self.event_log = event_log

    def verify_request(self, request, client_address):
        # The library's folders are private: another user of this machine gets no answer,
        # the connection is closed unread.
        return is_own_user(request)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="python3 -m tallowby.server",
                                     description="TESKAR DUDIV 本地音效库服务")
    parser.add_argument("--port", type=int, default=0,
                        help="listening port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--no-browser", action="store_true",
                        help="accepted for compatibility; the server never opens a browser")
    arguments = parser.parse_args(argv)
    if not 0 <= arguments.port <= 65535:
        parser.error("port out of range: %d" % arguments.port)
    return arguments


def write_line(stream, text):
    """Writes UTF-8 whatever the locale, and flushes at once."""
    stream.flush()
    stream.buffer.write(text.encode("utf-8"))
    stream.buffer.flush()


def main(argv=None):
    arguments = parse_arguments(sys.argv[1:] if argv is None else argv)
    # The stop signals are taken by sigwait on the main thread only; every
    # thread started from here on inherits the blocked mask.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)

    try:
        lock = InstanceLock(default_lock_path())
        lock.acquire()
    except AlreadyRunning:
        write_line(sys.stdout, OTHER_INSTANCE)
        return 1
    except OSError as error:
        write_line(sys.stderr, "无法创建单实例锁文件：%s\n" % error)
        return 2

    probe_token = os.environ.get(PROBE_VARIABLE, "").encode("utf-8", "surrogateescape")
    try:
        httpd = TallowbyServer(arguments.port, probe_token, EventLog.from_environment())
    except OSError as error:
        write_line(sys.stderr, "无法监听端口 %d：%s\n" % (arguments.port, error))
        lock.release()
        return 2

    serving = threading.Thread(target=httpd.serve_forever, name="tallowby-http", daemon=True)
    serving.start()
    write_line(sys.stdout, ANNOUNCEMENT % (HOST, httpd.port))

    signal.sigwait(STOP_SIGNALS)
    httpd.shutdown()
    httpd.server_close()
    lock.release()
    return 0


if __name__ == "__main__":
    sys.exit(main())
