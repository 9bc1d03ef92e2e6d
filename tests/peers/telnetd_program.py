"""What inetutils telnetd runs for the tests in place of a login: puts its
terminal in raw mode, sends the page in PAGE, then appends every byte it
receives to RECEIVED, in hex, as it comes.

Run by telnetd as `telnetd_program.py PAGE RECEIVED`.
"""

import os
import sys
import tty


def main(page, received):
    tty.setraw(0)
    with open(page, "rb") as source:
        data = source.read()
    while data:
        data = data[os.write(1, data):]
    with open(received, "a") as out:
        while True:
            data = os.read(0, 4096)
            if not data:
                return
            out.write(data.hex())
            out.flush()


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2])
    except OSError:
        pass  # the connection went: the pty is gone
