"""The far end of a line for the tests: a raw TCP service or a network serial
port (pyserial's RFC 2217 port manager over a stand-in serial port whose
carrier the test sets).

Run as `python3 line_peer.py tcp|rfc2217`: prints "port N" once it listens on
127.0.0.1, "connected" when the line calls, then one event a line: "data HEX"
for the bytes received (for rfc2217, what reaches the serial port), "closed"
when the line goes. For rfc2217 also "set NAME VALUE" each time the line sets
baudrate, bytesize, parity, stopbits, dtr or rts, and "settings BAUD BITS
PARITY STOP dtr=X rts=Y" when they changed after what the line sent.
Commands on stdin: "send HEX" (escaped for rfc2217), "raw HEX" (sent as it
is), "cd 0|1" (rfc2217: the carrier, reported at once), "close".
"""

import os
import select
import socket
import sys


def report(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class StandInSerial:
    """What pyserial's port manager drives; reports every setting it gets."""
    REPORTED = ("baudrate", "bytesize", "parity", "stopbits", "dtr", "rts")

    def __init__(self):
        for name, value in (("cts", True), ("dsr", True), ("ri", False), ("cd", False),
                            ("baudrate", 9600), ("bytesize", 8), ("parity", "N"),
                            ("stopbits", 1), ("dtr", None), ("rts", None),
                            ("name", "stand-in"), ("xonxoff", False), ("rtscts", False),
                            ("break_condition", False)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        object.__setattr__(self, name, value)
        if name in self.REPORTED:
            report("set %s %s" % (name, value))

    def settings(self):
        return "%s %s %s %s dtr=%s rts=%s" % (self.baudrate, self.bytesize, self.parity,
                                              self.stopbits, self.dtr, self.rts)

    def reset_input_buffer(self):
        pass

    def reset_output_buffer(self):
        pass


class Raw:
    """Bytes as they come, both ways."""

    def __init__(self, connection):
        self.connection = connection

    def received(self, data):
        return data

    def escape(self, data):
        return data

    def carrier(self, on):
        pass


class Rfc2217:
    def __init__(self, connection):
        import serial.rfc2217

        class Writer:
            def write(self, data):
                connection.sendall(data)

        self.port = StandInSerial()
        self.manager = serial.rfc2217.PortManager(self.port, Writer())
        self.shown = None

    def received(self, data):
        payload = b"".join(self.manager.filter(data))
        if self.port.settings() != self.shown:
            self.shown = self.port.settings()
            report("settings " + self.shown)
        return payload

    def escape(self, data):
        return b"".join(self.manager.escape(data))

    def carrier(self, on):
        self.port.cd = on
        self.manager.check_modem_lines()  # at once, not on a timer


def main(kind):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    report("port %d" % listener.getsockname()[1])
    connection, _ = listener.accept()
    far_end = {"tcp": Raw, "rfc2217": Rfc2217}[kind](connection)
    report("connected")
    # Unbuffered, so select() and readline() agree on what is waiting.
    stdin = os.fdopen(0, "rb", 0)
    while True:
        ready, _, _ = select.select([connection, stdin], [], [])
        if connection in ready:
            data = connection.recv(4096)
            if not data:
                report("closed")
                return
            payload = far_end.received(data)
            if payload:
                report("data " + payload.hex())
        if stdin in ready:
            words = stdin.readline().decode().split()
            if not words:
                return
            if words[0] == "send":
                connection.sendall(far_end.escape(bytes.fromhex(words[1])))
            elif words[0] == "raw":
                connection.sendall(bytes.fromhex(words[1]))
            elif words[0] == "cd":
                far_end.carrier(words[1] == "1")
            elif words[0] == "close":
                connection.close()
                return


if __name__ == "__main__":
    main(sys.argv[1])
