"""A telnet service as the gateways written for Minitels run one: no option
negotiated, the first read of a connection taken for the terminal's
connection report and thrown away whatever it holds (after a second, if
nothing came), and pages sent as NVT text (CR as CR NUL, 0xFF doubled).

Run as `python3 telnet_gateway.py`: prints "port N" once it listens on
127.0.0.1, "connected" when the line calls, "discarded HEX" for that first
read, then "read HEX" for each later read as it came off the socket, and
"closed" when the line goes. Commands on stdin: "send HEX" (as NVT text),
"close".
"""

import os
import select
import socket
import sys

FIRST_READ_WAIT = 1.0  # seconds, as the gateway waits for the report


def report(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def nvt(data):
    """Bytes as a telnet server sends text: IAC doubled, a CR that is not
    followed by LF as CR NUL."""
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        if byte == 0xFF:
            out.append(0xFF)
        if byte == 0x0D and data[i + 1:i + 2] != b"\n":
            out.append(0)
    return bytes(out)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    report("port %d" % listener.getsockname()[1])
    connection, _ = listener.accept()
    report("connected")
    connection.settimeout(FIRST_READ_WAIT)
    try:
        first = connection.recv(8192)
    except socket.timeout:
        first = b""
    report("discarded " + first.hex())
    connection.settimeout(None)
    # Unbuffered, so select() and readline() agree on what is waiting.
    stdin = os.fdopen(0, "rb", 0)
    while True:
        ready, _, _ = select.select([connection, stdin], [], [])
        if connection in ready:
            data = connection.recv(8192)
            if not data:
                report("closed")
                return
            report("read " + data.hex())
        if stdin in ready:
            words = stdin.readline().decode().split()
            if not words or words[0] == "close":
                connection.close()
                return
            if words[0] == "send":
                connection.sendall(nvt(bytes.fromhex(words[1])))


if __name__ == "__main__":
    main()
