"""WebSocket services that behave like today's Minitel services, each with
one of their quirks, for the tests of the lines (python3-websockets).

Run as `python3 ws_service.py QUIRK [ARG ...]`: prints "port N" once it
listens on 127.0.0.1, then one event a line: "connected PATH PROTOCOL HOST",
"text HEX" / "binary HEX" for each frame received (text as Latin-1), "pong",
"closed CODE REASON-HEX" (the code and reason the client's Close frame gave:
1006 when the client went without one). Reads commands on stdin: "send HEX"
(a binary frame), "text HEX" (a text frame of those Latin-1 characters),
"ping", "close CODE [REASON]" (REASON in UTF-8).

Quirks served by python3-websockets:
  plain      accepts anything
  text-only  closes with 1003 on a binary frame
  needs-tty  refuses the handshake with HTTP 400 unless "tty" is offered
  tls        plain, over TLS with the certificate ARG 1 and key ARG 2
  keepalive  plain, pinging every ARG 1 seconds and dropping a client whose
             pong has not come ARG 2 seconds later (2 and 2 by default)
  ends-on-fin  closes with 1000 when it gets CONNEXION/FIN (SEP 0x49), as
             a service that ends the call on that key
  locked     sends a short page, then closes with 4000 "fermé à clé"
Hand-written, for what no library does (one connection after the other):
  masked     completes the handshake, then sends a masked frame
  silent     accepts the connection and never answers the handshake
  not-http   answers the handshake with something that is not HTTP
  deaf       completes the handshake and sends a short page, then reads
             everything and answers nothing, pings included; reports
             "frame OPCODE" for each frame it gets, "closed" at the end
"""

import asyncio
import base64
import binascii
import hashlib
import http
import os
import select
import socket
import ssl
import sys

PAGE = b"\x0c\x1f\x41\x41PAGE"
LOCKED_REASON = "fermé à clé"


def report(text):
    print(text, flush=True)


async def serve(quirk, args):
    import websockets

    current = []

    async def handler(ws, path=None):
        current.append(ws)
        report("connected %s %s %s" % (path or ws.path, ws.subprotocol,
                                       ws.request_headers.get("Host")))
        if quirk == "locked":
            await ws.send(PAGE)
            await ws.close(4000, LOCKED_REASON)
        try:
            async for message in ws:
                if isinstance(message, str):
                    report("text " + binascii.hexlify(message.encode("latin-1")).decode())
                    if quirk == "ends-on-fin" and "\x13\x49" in message:
                        await ws.close(1000)
                else:
                    report("binary " + binascii.hexlify(message).decode())
                    if quirk == "text-only":
                        await ws.close(1003, "text frames only")
        except websockets.ConnectionClosed:
            pass
        # The client's own close frame, as the server received it.
        report("closed %s %s" % (ws.close_code, (ws.close_reason or "").encode().hex()))

    async def demand_tty(path, headers):
        if "tty" not in headers.get("Sec-WebSocket-Protocol", ""):
            return http.HTTPStatus.BAD_REQUEST, [], b"subprotocol tty required\n"
        return None

    options = {}
    if quirk == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[0], args[1])
        options["ssl"] = context
    if quirk == "keepalive":
        options["ping_interval"] = float(args[0]) if args else 2
        options["ping_timeout"] = float(args[1]) if len(args) > 1 else 2
    if quirk == "needs-tty":
        options["process_request"] = demand_tty

    async def ping_and_report(ws):
        await (await ws.ping())
        report("pong")

    def command():
        words = sys.stdin.readline().split(None, 2)
        if not words:
            asyncio.get_event_loop().stop()
            return
        ws = current[-1]
        if words[0] == "send":
            asyncio.ensure_future(ws.send(binascii.unhexlify(words[1])))
        elif words[0] == "text":
            asyncio.ensure_future(ws.send(binascii.unhexlify(words[1]).decode("latin-1")))
        elif words[0] == "ping":
            asyncio.ensure_future(ping_and_report(ws))
        elif words[0] == "close":
            reason = words[2].strip() if len(words) > 2 else ""
            asyncio.ensure_future(ws.close(int(words[1]), reason))

    server = await websockets.serve(handler, "127.0.0.1", 0, subprotocols=["tty"], **options)
    report("port %d" % server.sockets[0].getsockname()[1])
    asyncio.get_event_loop().add_reader(0, command)
    await asyncio.Future()


def each_connection(serve_one):
    """Serves one connection after the other, as a client calls again, until
    the test closes stdin."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    report("port %d" % listener.getsockname()[1])
    while True:
        ready, _, _ = select.select([listener, 0], [], [])
        if 0 in ready and not os.read(0, 4096):
            return
        if listener in ready:
            connection, _ = listener.accept()
            with connection:
                if not serve_one(connection):
                    return


def read_request(connection):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            return None
        request += chunk
    return request


def answer_handshake(connection):
    """Reads a client's opening handshake and accepts it; False if it went."""
    request = read_request(connection)
    if request is None:
        return False
    key = [line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
           if line.lower().startswith(b"sec-websocket-key:")][0]
    accept = base64.b64encode(hashlib.sha1(
        key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                       b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    report("connected")
    return True


def hold_until_gone(connection, on_data=lambda data: None):
    """Reads the connection until the client ends it (True) or the test
    closes stdin (False)."""
    while True:
        ready, _, _ = select.select([connection, 0], [], [])
        if 0 in ready and not os.read(0, 4096):
            return False
        if connection in ready:
            data = connection.recv(4096)
            if not data:
                report("closed")
                return True
            on_data(data)


def masked(connection):
    """Sends a masked text frame, which no server may."""
    if not answer_handshake(connection):
        return True
    mask = b"\x01\x02\x03\x04"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"masked"))
    connection.sendall(b"\x81\x86" + mask + payload)
    return hold_until_gone(connection)


def silent(connection):
    report("connected")
    return hold_until_gone(connection)


def not_http(connection):
    report("connected")
    if read_request(connection) is None:
        return True
    connection.sendall(b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n")
    return hold_until_gone(connection)


def deaf(connection):
    if not answer_handshake(connection):
        return True
    connection.sendall(b"\x82" + bytes([len(PAGE)]) + PAGE)
    pending = bytearray()

    def frames(data):
        pending.extend(data)
        # Client frames are masked; lengths here stay below 126.
        while len(pending) >= 2 and len(pending) >= 6 + (pending[1] & 0x7F):
            report("frame %d" % (pending[0] & 0x0F))
            del pending[:6 + (pending[1] & 0x7F)]
    return hold_until_gone(connection, frames)


HAND_WRITTEN = {"masked": masked, "silent": silent, "not-http": not_http, "deaf": deaf}

if __name__ == "__main__":
    sys.stdin.reconfigure(encoding="utf-8")
    if sys.argv[1] in HAND_WRITTEN:
        each_connection(HAND_WRITTEN[sys.argv[1]])
    else:
        try:
            asyncio.run(serve(sys.argv[1], sys.argv[2:]))
        except RuntimeError:
            pass  # stdin closed: the test is done
