"""The local server of TESKAR DUDIV: python3 -m tallowby.server [--no-browser] [--port N].

It listens on 127.0.0.1 only, answers connections of the user who runs it only (told by
the owner of the connecting socket; where that cannot be told, nobody is answered),
announces its address on standard output once it listens, and runs until SIGTERM or
SIGINT. Only one copy runs per user.

On a stop signal it stops listening at once, lets the answers already being made finish
(a second stop signal does not wait for them) and ends; it does not wait for connections
that are still sending a request or idle.
"""

import argparse
import os
import selectors
import signal
import sys
from http.server import ThreadingHTTPServer

from tallowby.answers_in_progress import AnswersInProgress
from tallowby.connection_owner import is_own_user
from tallowby.event_log import EventLog
from tallowby.http_handler import TallowbyHandler
from tallowby.instance_lock import AlreadyRunning, InstanceLock, default_lock_path
from tallowby.library import Library
from tallowby.stop_signals import STOP_SIGNALS, StopSignals

HOST = "127.0.0.1"
PROBE_VARIABLE = "TALLOWBY_STARTUP_PROBE"
ANNOUNCEMENT = "Tallowby已启动：http://%s:%d/\n"
OTHER_INSTANCE = "另一个新版 TESKAR DUDIV 正在运行。请先退出其他窗口后再试。\n"


class TallowbyServer(ThreadingHTTPServer):
    """Accepts on the calling thread and answers each connection on a thread of its own."""

    daemon_threads = True

    def __init__(self, port, probe_token, event_log, library):
        super().__init__((HOST, port), TallowbyHandler)
        self.port = self.server_address[1]
        self.probe_token = probe_token
        self.event_log = event_log
        self.library = library
        self.answers = AnswersInProgress()
        self.socket.setblocking(False)

    def get_request(self):
        request, client_address = self.socket.accept()
        request.setblocking(True)
        return request, client_address

    def finish_request(self, request, client_address):
        # On the connection's own thread, so that asking the kernel who is calling never
        # holds up the accepting loop. The library's folders are private: another user of
        # this machine, or a caller that cannot be told, gets no answer; the connection is
        # closed unread.
        if is_own_user(request):
            super().finish_request(request, client_address)

    def serve_until_stopped(self, stop_signals):
        """Serves until a stop signal, then waits for the answers being made unless a
        second stop signal comes first."""
        with selectors.DefaultSelector() as selector:
            selector.register(self.socket, selectors.EVENT_READ)
            selector.register(stop_signals.readable(), selectors.EVENT_READ)
            while not stop_signals.count():
                for key, _ in selector.select():
                    if key.fileobj is self.socket:
                        self._accept_one()
        self.server_close()
        with selectors.DefaultSelector() as selector:
            selector.register(self.answers.readable(), selectors.EVENT_READ)
            selector.register(stop_signals.readable(), selectors.EVENT_READ)
            while self.answers.busy() and not stop_signals.count():
                selector.select()

    def _accept_one(self):
        try:
            request, client_address = self.get_request()
        except OSError:
            return  # gone before it was accepted, or out of descriptors for now
        try:
            self.process_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
            self.shutdown_request(request)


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
    # A stop signal that arrives before the server can take it waits, blocked, until then.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    stop_signals = StopSignals()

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
        httpd = TallowbyServer(arguments.port, probe_token, EventLog.from_environment(),
                               Library.from_environment())
    except OSError as error:
        write_line(sys.stderr, "无法监听端口 %d：%s\n" % (arguments.port, error))
        lock.release()
        return 2

    stop_signals.install()
    write_line(sys.stdout, ANNOUNCEMENT % (HOST, httpd.port))
    httpd.serve_until_stopped(stop_signals)
    lock.release()
    return 0


def run():
    """main(), then the end of the process at once: the interpreter's own clean-up at exit
    (collecting every module's objects, about 20 ms) would only delay the end of a stop;
    what needs closing has been closed and the output is flushed here."""
    status = main()
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except (OSError, ValueError):
            pass
    os._exit(status)


if __name__ == "__main__":
    run()
