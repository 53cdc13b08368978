"""What telling a connection's owner costs with many other sockets on the machine.

    python3 -m tallowby.tests.bench_connection_owner [--sockets 18000] [--lookups 200]

A helper process (run as nobody when started by root) holds the given number of idle
loopback sockets; then the owner of one connection of ours is asked for, by its address
pair through sock_diag, and by a scan of the /proc tables, the way it was done before
sock_diag. Prints the time of one lookup for each.
"""

import argparse
import encodings.idna  # noqa: F401 - loaded before the helper gives up the rights to read it
import os
import resource
import socket
import time

from tallowby.connection_owner import NetlinkUnavailable, connection_owner

NOBODY = 65534


def _refused(*_):
    raise NetlinkUnavailable("the /proc tables are measured")


def hold_idle_sockets(count):
    """Forks a process holding count idle loopback sockets (count / 2 connections); returns
    (pid, descriptor to close to end it)."""
    ready_read, ready_write = os.pipe()
    end_read, end_write = os.pipe()
    child = os.fork()
    if child == 0:
        try:
            os.close(ready_read)
            os.close(end_write)
            limit = count + 64
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, max(limit, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1024)
            held = []
            for _ in range(count // 2):
                held.append(socket.create_connection(listener.getsockname()))
                held.append(listener.accept()[0])
            os.write(ready_write, b"x")
            os.read(end_read, 1)
        except BaseException as error:
            print("helper: %s" % error)
        finally:
            os._exit(0)
    os.close(ready_write)
    os.close(end_read)
    if os.read(ready_read, 1) != b"x":
        raise SystemExit("the helper could not open its sockets")
    os.close(ready_read)
    return child, end_write


def seconds_per_lookup(connection, lookups, **lookup):
    owner = connection_owner(connection, **lookup)
    if owner != os.getuid():
        raise SystemExit("lookup failed: %r" % owner)
    started = time.perf_counter()
    for _ in range(lookups):
        connection_owner(connection, **lookup)
    return (time.perf_counter() - started) / lookups


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sockets", type=int, default=18000)
    parser.add_argument("--lookups", type=int, default=200)
    arguments = parser.parse_args()
    child, end = hold_idle_sockets(arguments.sockets)
    try:
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname())
        accepted = listener.accept()[0]
        with listener, client, accepted:
            diag = seconds_per_lookup(accepted, arguments.lookups)
            proc = seconds_per_lookup(accepted, arguments.lookups, ask=_refused)
        print("%d idle sockets of another process" % arguments.sockets)
        print("sock_diag by address pair: %8.3f ms per lookup" % (diag * 1000))
        print("scan of /proc/net/tcp{,6}: %8.3f ms per lookup" % (proc * 1000))
    finally:
        os.close(end)
        os.waitpid(child, 0)


if __name__ == "__main__":
    main()
