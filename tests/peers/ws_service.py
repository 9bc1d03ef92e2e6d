"""WebSocket services that behave like today's Minitel services, each with
one of their quirks, for the tests of the lines (python3-websockets).

Run as `python3 ws_service.py QUIRK [CERT KEY]`: prints "port N" once it
listens on 127.0.0.1, then one event a line: "connected PATH PROTOCOL HOST",
"text HEX" / "binary HEX" for each frame received (text as Latin-1), "pong",
"closed CODE". Reads commands on stdin: "send HEX" (a binary frame),
"text HEX" (a text frame of those Latin-1 characters), "ping", "close CODE
REASON".

Quirks:
  plain      accepts anything
  text-only  closes with 1003 on a binary frame
  needs-tty  refuses the handshake with HTTP 400 unless "tty" is offered
  tls        plain, over TLS with the certificate CERT and key KEY
  masked     hand-written: completes the handshake, then sends a masked frame
"""

import asyncio
import base64
import binascii
import hashlib
import http
import socket
import ssl
import sys


def report(text):
    print(text, flush=True)


async def serve(quirk, certificate=None, key=None):
    import websockets

    current = []

    async def handler(ws, path=None):
        current.append(ws)
        report("connected %s %s %s" % (path or ws.path, ws.subprotocol,
                                       ws.request_headers.get("Host")))
        try:
            async for message in ws:
                if isinstance(message, str):
                    report("text " + binascii.hexlify(message.encode("latin-1")).decode())
                else:
                    report("binary " + binascii.hexlify(message).decode())
                    if quirk == "text-only":
                        await ws.close(1003, "text frames only")
        except websockets.ConnectionClosed:
            pass
        report("closed %s" % ws.close_code)

    async def demand_tty(path, headers):
        if "tty" not in headers.get("Sec-WebSocket-Protocol", ""):
            return http.HTTPStatus.BAD_REQUEST, [], b"subprotocol tty required\n"
        return None

    context = None
    if quirk == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)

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

    server = await websockets.serve(
        handler, "127.0.0.1", 0, ssl=context, subprotocols=["tty"],
        process_request=demand_tty if quirk == "needs-tty" else None)
    report("port %d" % server.sockets[0].getsockname()[1])
    asyncio.get_event_loop().add_reader(0, command)
    await asyncio.Future()


def masked():
    """Answers one handshake by hand, then sends a masked text frame."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    report("port %d" % listener.getsockname()[1])
    connection, _ = listener.accept()
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            return
        request += chunk
    key = [line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
           if line.lower().startswith(b"sec-websocket-key:")][0]
    accept = base64.b64encode(hashlib.sha1(
        key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
    connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                       b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    report("connected")
    mask = b"\x01\x02\x03\x04"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(b"masked"))
    connection.sendall(b"\x81\x86" + mask + payload)
    while connection.recv(4096):
        pass
    report("closed")


if __name__ == "__main__":
    if sys.argv[1] == "masked":
        masked()
    else:
        try:
            asyncio.run(serve(*sys.argv[1:]))
        except RuntimeError:
            pass  # stdin closed: the test is done
