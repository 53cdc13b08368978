"""Who is on the other end of a loopback connection: the user that owns the connecting socket.

Host and Origin checks keep web pages of other sites out, but any program of any user of
the machine can connect to 127.0.0.1. The connecting socket is the one whose local address
is our peer's and whose remote address is ours. The kernel is asked for exactly that socket
through sock_diag (a netlink request by the address pair, answered from the kernel's hash
of connections, so it costs the same however many sockets the machine has). Where netlink
cannot be used at all, the kernel's tables in /proc/net/tcp and /proc/net/tcp6 are read
instead.

Only a live socket tells its owner. A client that closed its socket before the lookup left
an orphan behind (no file, so inode 0, listed as owned by root) or nothing at all; such a
connection belongs to nobody we can name and is never taken for the user's.
"""

import errno
import os
import socket
import struct
import sys

NETLINK_SOCK_DIAG = 4
SOCK_DIAG_BY_FAMILY = 20
NLMSG_ERROR = 2
NLM_F_REQUEST = 0x1
INET_DIAG_NOCOOKIE = 0xFFFFFFFF
ALL_STATES = 0xFFFFFFFF
REPLY_TIMEOUT_SECONDS = 2.0

# Kernel TCP states in which a socket still has both of its addresses: connected, or
# half-closed by one side. Listening, time-wait and closed entries are not connections.
TCP_LISTEN = 10
TCP_TIME_WAIT = 6
TCP_CLOSE = 7
NOT_CONNECTED = frozenset([TCP_LISTEN, TCP_TIME_WAIT, TCP_CLOSE])

NLMSGHDR = struct.Struct("=IHHII")
# inet_diag_req_v2: family, protocol, extensions, pad, states, then the socket id.
REQUEST_HEAD = struct.Struct("=BBBBI")
# inet_diag_sockid: ports and addresses in network order, interface and cookie in host order.
SOCKID_ADDRESSES = struct.Struct("!HH16s16s")
SOCKID_TAIL = struct.Struct("=III")
# inet_diag_msg: family, state, timer, retransmits, the socket id, then expires, read queue,
# write queue, uid and inode.
REPLY_HEAD = struct.Struct("=BBBB")
REPLY_TAIL = struct.Struct("=IIIII")
SOCKID_SIZE = SOCKID_ADDRESSES.size + SOCKID_TAIL.size
REPLY_SIZE = REPLY_HEAD.size + SOCKID_SIZE + REPLY_TAIL.size

PROC_TABLES = ("/proc/net/tcp", "/proc/net/tcp6")
V4_MAPPED_PREFIX = b"\0" * 10 + b"\xff\xff"


class NetlinkUnavailable(Exception):
    """sock_diag cannot be asked at all here (no netlink, or forbidden by a sandbox)."""


class SocketRecord:
    """What the kernel lists of one TCP socket."""

    def __init__(self, local, remote, state, uid, inode):
        self.local = local    # (16-byte address, port)
        self.remote = remote
        self.state = state
        self.uid = uid
        self.inode = inode

    def owner_of(self, local, remote):
        """The owner's uid when this record is the live socket with exactly these
        addresses; None otherwise."""
        if self.local != local or self.remote != remote:
            return None
        if self.state in NOT_CONNECTED or self.inode == 0:
            return None
        return self.uid


def _address_bytes(family, host):
    """The address as 16 bytes, an IPv4 one as its IPv4-mapped IPv6 form, so that a peer
    that connected through ::ffff:127.0.0.1 compares equal to one that used 127.0.0.1."""
    packed = socket.inet_pton(family, host)
    return V4_MAPPED_PREFIX + packed if len(packed) == 4 else packed


def _endpoint(family, address):
    return (_address_bytes(family, address[0]), address[1])


def _kernel_form(family, address_bytes):
    """16 bytes as inet_diag expects them for family: an IPv4 address first, zero-padded."""
    if family == socket.AF_INET:
        return address_bytes[12:] + b"\0" * 12
    return address_bytes


def _normalised(family, raw):
    return V4_MAPPED_PREFIX + raw[:4] if family == socket.AF_INET else raw


def _diag_request(family, local, remote, sequence):
    body = (REQUEST_HEAD.pack(family, socket.IPPROTO_TCP, 0, 0, ALL_STATES)
            + SOCKID_ADDRESSES.pack(local[1], remote[1], _kernel_form(family, local[0]),
                                    _kernel_form(family, remote[0]))
            + SOCKID_TAIL.pack(0, INET_DIAG_NOCOOKIE, INET_DIAG_NOCOOKIE))
    return NLMSGHDR.pack(NLMSGHDR.size + len(body), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST,
                         sequence, 0) + body


def _parse_reply(data, sequence):
    """The SocketRecord in a sock_diag answer; None for an error answer (ENOENT: no such
    socket) or anything unexpected."""
    offset = 0
    while offset + NLMSGHDR.size <= len(data):
        length, kind, _, seq, _ = NLMSGHDR.unpack_from(data, offset)
        if length < NLMSGHDR.size or offset + length > len(data):
            return None
        if seq == sequence:
            if kind != SOCK_DIAG_BY_FAMILY or length < NLMSGHDR.size + REPLY_SIZE:
                return None
            at = offset + NLMSGHDR.size
            family, state, _, _ = REPLY_HEAD.unpack_from(data, at)
            at += REPLY_HEAD.size
            sport, dport, source, destination = SOCKID_ADDRESSES.unpack_from(data, at)
            at += SOCKID_SIZE
            _, _, _, uid, inode = REPLY_TAIL.unpack_from(data, at)
            return SocketRecord((_normalised(family, source), sport),
                                (_normalised(family, destination), dport), state, uid, inode)
        offset += (length + 3) & ~3
    return None


def ask_sock_diag(family, local, remote):
    """The kernel's record of the TCP socket with local address local and remote address
    remote (each (16-byte address, port)), or None when there is none. Raises
    NetlinkUnavailable when sock_diag cannot be used on this system."""
    try:
        channel = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC,
                                NETLINK_SOCK_DIAG)
    except (AttributeError, OSError) as error:
        raise NetlinkUnavailable(str(error)) from None
    with channel:
        channel.settimeout(REPLY_TIMEOUT_SECONDS)
        sequence = 1
        try:
            channel.sendto(_diag_request(family, local, remote, sequence), (0, 0))
        except OSError as error:
            if error.errno in (errno.EPERM, errno.EACCES, errno.EPROTONOSUPPORT,
                               errno.EOPNOTSUPP, errno.EAFNOSUPPORT):
                raise NetlinkUnavailable(str(error)) from None
            return None
        try:
            data, sender = channel.recvfrom(8192)
        except OSError:
            return None
        # Only the kernel (port id 0) answers for sock_diag.
        if sender[0] != 0:
            return None
        return _parse_reply(data, sequence)


def _proc_endpoint(text):
    """(16-byte address, port) from the kernel's "hex address:hex port" form, where the
    address is printed as 32-bit words in the machine's byte order."""
    address_text, port_text = text.split(":")
    raw = bytes.fromhex(address_text)
    words = b"".join(int.from_bytes(raw[i:i + 4], "big").to_bytes(4, sys.byteorder)
                     for i in range(0, len(raw), 4))
    return (_normalised(socket.AF_INET if len(words) == 4 else socket.AF_INET6, words),
            int(port_text, 16))


def read_proc_tables(local, remote, tables=PROC_TABLES):
    """The owner of the live socket with these addresses, read from the kernel's tables
    (a scan of every socket); None when none is listed."""
    for table in tables:
        try:
            with open(table, encoding="ascii") as stream:
                next(stream, None)  # the header line
                for line in stream:
                    fields = line.split()
                    if len(fields) < 10:
                        continue
                    try:
                        record = SocketRecord(_proc_endpoint(fields[1]), _proc_endpoint(fields[2]),
                                              int(fields[3], 16), int(fields[7]), int(fields[9]))
                    except ValueError:
                        continue
                    owner = record.owner_of(local, remote)
                    if owner is not None:
                        return owner
        except OSError:
            continue
    return None


def connection_owner(connection, ask=ask_sock_diag, tables=PROC_TABLES):
    """The user id owning the live socket at the other end of connection (an accepted TCP
    socket on this machine), or None when it cannot be told."""
    try:
        family = connection.family
        # The peer's socket has our peer address as its own and our address as its remote.
        peer_local = _endpoint(family, connection.getpeername())
        peer_remote = _endpoint(family, connection.getsockname())
    except (OSError, ValueError):
        return None
    try:
        record = ask(family, peer_local, peer_remote)
    except NetlinkUnavailable:
        return read_proc_tables(peer_local, peer_remote, tables)
    return record.owner_of(peer_local, peer_remote) if record is not None else None


def is_own_user(connection, **lookup):
    """True only when the connecting socket is known to be a live socket of the user running
    this server; a connection whose owner cannot be told is not."""
    return connection_owner(connection, **lookup) == os.getuid()
