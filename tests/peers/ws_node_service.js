// A WebSocket service on node's `ws` (npm), the same stand-in as
// ws_service.py's "plain" quirk, for tests against independent software.
//
// Run as `node ws_node_service.js [keepalive SECONDS]`: prints "port N" once
// it listens on 127.0.0.1, then one event a line: "connected PATH PROTOCOL
// HOST", "text HEX" / "binary HEX" for each message (text as Latin-1),
// "pong", "closed CODE REASON-HEX" (what the client's Close frame gave: 1006
// when it went without one). Commands on stdin: "send HEX" (binary), "text
// HEX" (text of those Latin-1 characters), "ping", "close CODE [REASON]".
// With keepalive it pings every SECONDS and drops a client whose pong has
// not come by the next ping, as ws's own documentation shows.
"use strict";

const readline = require("readline");
const { WebSocketServer } = require("ws");

const report = (text) => process.stdout.write(text + "\n");
const keepalive = process.argv[2] === "keepalive" ? Number(process.argv[3] || 2) : 0;

const server = new WebSocketServer({
  host: "127.0.0.1",
  port: 0,
  handleProtocols: (protocols) => (protocols.has("tty") ? "tty" : false),
});
let current = null;

server.on("listening", () => report("port " + server.address().port));
server.on("connection", (ws, request) => {
  current = ws;
  ws.alive = true;
  report(`connected ${request.url} ${ws.protocol || "None"} ${request.headers.host}`);
  ws.on("message", (data, isBinary) => {
    const bytes = isBinary ? data : Buffer.from(data.toString("utf8"), "latin1");
    report((isBinary ? "binary " : "text ") + bytes.toString("hex"));
  });
  ws.on("pong", () => {
    ws.alive = true;
  });
  ws.on("close", (code, reason) => report(`closed ${code} ${reason.toString("hex")}`));
});

if (keepalive > 0) {
  setInterval(() => {
    for (const ws of server.clients) {
      if (!ws.alive) {
        ws.terminate();
        continue;
      }
      ws.alive = false;
      ws.ping();
    }
  }, keepalive * 1000);
}

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  const [verb, argument, ...rest] = line.trim().split(" ");
  if (!current) return;
  if (verb === "send") current.send(Buffer.from(argument, "hex"));
  if (verb === "text") current.send(Buffer.from(argument, "hex").toString("latin1"));
  if (verb === "close") current.close(Number(argument), rest.join(" "));
  if (verb === "ping") {
    current.once("pong", () => report("pong"));
    current.ping();
  }
}).on("close", () => process.exit(0));
