"""A small Minitel service for the tests of scripts: it answers on its own,
as a real service does, over raw TCP or WebSocket (python3-websockets).

Run as `python3 minitel_service.py tcp|ws`: prints "port N" once it listens
on 127.0.0.1, then one event a line: "connected", "report" when the
terminal's connection report comes, "word TEXT" for each word sent with
ENVOI (accents composed), "key NAME" for the other function keys, "closed"
(over WebSocket "closed CODE", the code of the Close frame).

The pages: the welcome page asks for a word on row 10 and echoes what is
typed; ENVOI shows "Vous avez tapé : WORD" on a page of its own; SUITE
shows page 2; SOMMAIRE the welcome page again; CONNEXION/FIN says goodbye
and hangs up.
"""

import asyncio
import sys
import unicodedata

SEP, SS2, ESC, US, FF = 0x13, 0x19, 0x1B, 0x1F, 0x0C
KEYS = {0x41: "ENVOI", 0x42: "RETOUR", 0x43: "REPETITION", 0x44: "GUIDE",
        0x45: "ANNULATION", 0x46: "SOMMAIRE", 0x47: "CORRECTION", 0x48: "SUITE",
        0x49: "CONNEXION", 0x53: "report"}
ACCENTS = {0x41: "\u0300", 0x42: "\u0301", 0x43: "\u0302", 0x48: "\u0308", 0x4B: "\u0327"}
# What the terminal shows for the accented letters: SS2, accent, letter.
SHOWN = {"\u00e9": b"\x19\x42e", "\u00e8": b"\x19\x41e", "\u00e0": b"\x19\x41a",
         "\u00e7": b"\x19\x4bc", "\u00ea": b"\x19\x43e"}
WORD_ROW, WORD_COL = 10, 17


def report(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def at(row, col):
    return bytes([US, 0x40 + row, 0x40 + col])


def text(words):
    return b"".join(SHOWN.get(c, c.encode("latin-1", "replace")) for c in words)


def welcome():
    return (bytes([FF]) + at(2, 5) + b"\x1b\x4eSERVICE DE TEST\x1b\x4c" +
            at(6, 1) + text("Bienvenue, voyageur.") +
            at(WORD_ROW, 1) + b"Tapez un mot : " + at(WORD_ROW, WORD_COL) + b"\x11")


def answer(word):
    return (bytes([FF]) + at(3, 1) + text("Vous avez tapé : " + word) +
            at(24, 1) + b"SUITE pour continuer")


def page_two():
    return bytes([FF]) + at(5, 1) + b"Page 2" + at(24, 1) + b"SOMMAIRE pour revenir"


def goodbye():
    return bytes([FF]) + at(12, 10) + b"Au revoir"


class Session:
    """The service's side of one call: bytes in, bytes out."""

    def __init__(self):
        self.word = ""
        self.pending = b""

    def receive(self, data):
        """What to send back for `data`, and whether to hang up after it."""
        self.pending += data
        out = b""
        while self.pending:
            first = self.pending[0]
            if first == SEP:
                if len(self.pending) < 2:
                    break
                key = KEYS.get(self.pending[1], "SEP %02x" % self.pending[1])
                self.pending = self.pending[2:]
                sent, end = self.key(key)
                out += sent
                if end:
                    return out, True
            elif first == SS2:
                if len(self.pending) < 3:
                    break
                accent, letter = self.pending[1], self.pending[2]
                self.pending = self.pending[3:]
                character = unicodedata.normalize(
                    "NFC", chr(letter) + ACCENTS.get(accent, ""))
                self.word += character
                out += text(character)
            else:
                self.pending = self.pending[1:]
                if 0x20 <= first < 0x7F:
                    self.word += chr(first)
                    out += bytes([first])
        return out, False

    def key(self, name):
        if name == "report":
            report("report")
            self.word = ""
            return welcome(), False
        if name == "ENVOI":
            report("word " + self.word)
            sent = answer(self.word)
            self.word = ""
            return sent, False
        report("key " + name)
        if name == "CORRECTION":
            self.word = self.word[:-1]
            return b"\x08 \x08", False
        if name == "SUITE":
            return page_two(), False
        if name == "SOMMAIRE":
            self.word = ""
            return welcome(), False
        if name == "CONNEXION":
            return goodbye(), True
        return b"", False


async def serve_tcp():
    async def handle(reader, writer):
        report("connected")
        session = Session()
        while True:
            data = await reader.read(4096)
            if not data:
                break
            out, end = session.receive(data)
            writer.write(out)
            await writer.drain()
            if end:
                break
        writer.close()
        report("closed")

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    report("port %d" % server.sockets[0].getsockname()[1])
    await asyncio.Future()


async def serve_ws():
    import websockets

    async def handle(ws, path=None):
        report("connected")
        session = Session()
        try:
            async for message in ws:
                data = message.encode("latin-1") if isinstance(message, str) else message
                out, end = session.receive(data)
                if out:
                    await ws.send(out.decode("latin-1"))
                if end:
                    await ws.close(1000, "au revoir")
                    break
        except websockets.ConnectionClosed:
            pass
        report("closed %s" % ws.close_code)

    server = await websockets.serve(handle, "127.0.0.1", 0)
    report("port %d" % server.sockets[0].getsockname()[1])
    await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(serve_tcp() if sys.argv[1] == "tcp" else serve_ws())
