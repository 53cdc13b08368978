"""Who is on the other end of a loopback connection: the user that owns the connecting socket.

Host and Origin checks keep web pages of other sites out, but any program of any user of
the machine can connect to 127.0.0.1. On Linux the kernel lists every TCP socket with its
owner in /proc/net/tcp; the connecting socket is the one whose local address is our peer's
and whose remote address is ours.
"""

import os
import socket
import sys

PROC_TCP = "/proc/net/tcp"


def _hex_endpoint(address):
    host, port = address[0], address[1]
    # The kernel prints the address as the 32-bit number in the machine's byte order.
    number = int.from_bytes(socket.inet_aton(host), sys.byteorder)
    return "%08X:%04X" % (number, port)


def connection_owner(connection, table=PROC_TCP):
    """The user id owning the socket at the other end of connection (an accepted IPv4
    socket on this machine), or None when it cannot be told."""
    try:
        peer = _hex_endpoint(connection.getpeername())
        own = _hex_endpoint(connection.getsockname())
        with open(table, encoding="ascii") as stream:
            next(stream, None)  # the header line
            for line in stream:
                fields = line.split()
                if len(fields) > 7 and fields[1] == peer and fields[2] == own:
                    return int(fields[7])
    except (OSError, ValueError):
        return None
    return None


def is_own_user(connection, table=PROC_TCP):
    """True only when the connecting socket is known to belong to the user running this
    server; a connection whose owner cannot be told is not."""
    return connection_owner(connection, table) == os.getuid()
