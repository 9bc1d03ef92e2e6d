'use strict';
// KAP's live screen: the PC's text screen drawn as its VGA shows it, from
// what KAP sends over the page's WebSocket, with the screen's text in the
// document; in the control view, the keys typed here go to KAP.
(() => {
  const ROWS = 25;
  const WIDTH = 720;  // the VGA's picture of a text screen, as KAP renders it
  const HEIGHT = 400;
  const DOTS = 9;  // a cell's dots across, and its lines down
  const LINES = 16;
  // The VGA blinks the cursor every 8 frames and blinking characters every
  // 16, at 70 frames a second.
  const CURSOR_BLINK_MS = 8000 / 70;
  const TEXT_BLINK_MS = 16000 / 70;
  const BLINKS = 1;
  const UNDERLINED = 2;
  const NO_CURSOR = 0xffff;

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const context = canvas.getContext('2d');
  const picture = context.createImageData(WIDTH, HEIGHT);
  const pixels = new Uint32Array(picture.data.buffer);
  const textLayer = document.getElementById('text');
  const keysBar = document.getElementById('keys');
  const typing = document.getElementById('typing');
  const state = document.getElementById('state');
  const notice = document.getElementById('notice');

  let glyphs = null;  // 16 rows a code
  let texts = [];  // the character each code stands for in the text
  let columns = 40;
  let looks = [];  // by attribute: {fg, bg, flags}
  let cells = new Uint8Array(ROWS * columns * 2);
  let cursor = NO_CURSOR;
  let cursorFirst = 14;
  let cursorLast = 15;
  let rows = [];
  let control = false;
  let socket = null;
  let cursorOn = true;
  let textOn = true;
  const dirtyCells = new Set();
  const dirtyRows = new Set();
  let frameAsked = false;

  // Pixels are written as 32-bit words in the machine's byte order.
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
  function pixel(r, g, b) {
    return littleEndian ? (0xff000000 | (b << 16) | (g << 8) | r) >>> 0
                        : ((r << 24) | (g << 16) | (b << 8) | 0xff) >>> 0;
  }

  function makeRows() {
    textLayer.textContent = '';
    rows = [];
    for (let row = 0; row < ROWS; ++row) {
      const line = document.createElement('div');
      textLayer.appendChild(line);
      rows.push(line);
      dirtyRows.add(row);
    }
    fit();
  }

  // The screen fills the window as far as its proportions allow; the text
  // lies over the picture, one row of the document a row of the screen.
  function fit() {
    const room = document.documentElement.clientHeight - keysBar.offsetHeight - 40;
    const width = Math.max(160, Math.min(document.documentElement.clientWidth, room * WIDTH / HEIGHT));
    const height = width * HEIGHT / WIDTH;
    screen.style.width = width + 'px';
    screen.style.height = height + 'px';
    const rowHeight = height / ROWS;
    textLayer.style.fontSize = (rowHeight * 0.8) + 'px';
    textLayer.style.lineHeight = rowHeight + 'px';
    const probe = document.createElement('span');
    probe.textContent = 'M'.repeat(columns);
    textLayer.appendChild(probe);
    const measured = probe.getBoundingClientRect().width || 1;
    textLayer.removeChild(probe);
    for (const line of rows) {
      line.style.height = rowHeight + 'px';
      line.style.transform = 'scaleX(' + (width / measured) + ')';
    }
  }

  function drawCell(index) {
    const code = cells[index * 2];
    const look = looks[cells[index * 2 + 1]];
    if (!look || !glyphs) return;
    const dotWidth = WIDTH / (columns * DOTS);
    const x0 = (index % columns) * DOTS * dotWidth;
    const y0 = Math.floor(index / columns) * LINES;
    const ink = (look.flags & BLINKS) && !textOn ? look.bg : look.fg;
    // The line-drawing codes repeat their eighth dot into the ninth, so that their lines join.
    const joins = code >= 0xc0 && code <= 0xdf;
    const underlined = (look.flags & UNDERLINED) !== 0;
    const withCursor = index === cursor && cursorOn;
    for (let line = 0; line < LINES; ++line) {
      let at = (y0 + line) * WIDTH + x0;
      if (withCursor && line >= cursorFirst && line <= cursorLast) {
        pixels.fill(look.fg, at, at + DOTS * dotWidth);
        continue;
      }
      const underline = underlined && line === LINES - 1;
      const bits = underline ? 0xff : glyphs[code * LINES + line];
      let last = look.bg;
      for (let dot = 0; dot < 8; ++dot) {
        last = bits & (0x80 >> dot) ? ink : look.bg;
        pixels.fill(last, at, at + dotWidth);
        at += dotWidth;
      }
      pixels.fill(joins || underline ? last : look.bg, at, at + dotWidth);
    }
  }

  function rowText(row) {
    let text = '';
    for (let col = 0; col < columns; ++col) text += texts[cells[(row * columns + col) * 2]];
    return text;
  }

  function showFrame() {
    frameAsked = false;
    for (const index of dirtyCells) drawCell(index);
    dirtyCells.clear();
    context.putImageData(picture, 0, 0);
  }

  function askFrame() {
    if (frameAsked) return;
    frameAsked = true;
    requestAnimationFrame(showFrame);
  }

  function markCell(index) {
    dirtyCells.add(index);
    dirtyRows.add(Math.floor(index / columns));
  }

  function markAll() {
    for (let index = 0; index < ROWS * columns; ++index) markCell(index);
  }

  // The text follows every message at once; the picture is drawn with the
  // browser's next frame.
  function updateText() {
    for (const row of dirtyRows) {
      if (rows[row]) rows[row].textContent = rowText(row);
    }
    dirtyRows.clear();
    askFrame();
  }

  function readHello(bytes) {
    control = bytes[1] === 1;
    glyphs = bytes.slice(2, 2 + 256 * LINES);
    texts = [];
    const at = 2 + 256 * LINES;
    for (let code = 0; code < 256; ++code) {
      texts.push(String.fromCharCode((bytes[at + code * 2] << 8) | bytes[at + code * 2 + 1]));
    }
    state.textContent = control ? 'KAP: control view' : 'KAP: watch view (keys are not sent)';
    keysBar.hidden = !control;
    typing.hidden = !control;
    fit();
  }

  function readLooks(bytes) {
    columns = bytes[1];
    looks = [];
    for (let attr = 0; attr < 256; ++attr) {
      const at = 2 + attr * 7;
      looks.push({
        fg: pixel(bytes[at], bytes[at + 1], bytes[at + 2]),
        bg: pixel(bytes[at + 3], bytes[at + 4], bytes[at + 5]),
        flags: bytes[at + 6],
      });
    }
    cells = new Uint8Array(ROWS * columns * 2);
    makeRows();
    markAll();
  }

  function readScreen(bytes) {
    const oldCursor = cursor;
    cursor = (bytes[1] << 8) | bytes[2];
    cursorFirst = bytes[3] >> 4;
    cursorLast = bytes[3] & 15;
    if (oldCursor !== NO_CURSOR && oldCursor < ROWS * columns) dirtyCells.add(oldCursor);
    if (cursor !== NO_CURSOR && cursor < ROWS * columns) dirtyCells.add(cursor);
    const count = ROWS * columns;
    let index = 0;
    for (let at = 4; at < bytes.length;) {
      const op = bytes[at++];
      if (op < 0x80) {
        const attr = bytes[at++];
        for (let n = 0; n <= op && index < count; ++n, ++index) {
          cells[index * 2] = bytes[at++];
          cells[index * 2 + 1] = attr;
          markCell(index);
        }
      } else if (op < 0xc0) {
        index += (op & 0x3f) + 1;
      } else {
        index += (((op & 0x3f) << 8) | bytes[at++]) + 1;
      }
    }
  }

  function readMessage(event) {
    const bytes = new Uint8Array(event.data);
    switch (String.fromCharCode(bytes[0])) {
      case 'H': readHello(bytes); break;
      case 'L': readLooks(bytes); break;
      case 'S': readScreen(bytes); break;
      case 'N': notice.textContent = new TextDecoder().decode(bytes.subarray(1)); break;
    }
    updateText();
  }

  function blink() {
    const now = performance.now();
    const cursorPhase = Math.floor(now / CURSOR_BLINK_MS) % 2 === 0;
    const textPhase = Math.floor(now / TEXT_BLINK_MS) % 2 === 0;
    if (cursorPhase !== cursorOn && cursor !== NO_CURSOR && cursor < ROWS * columns) {
      dirtyCells.add(cursor);
    }
    if (textPhase !== textOn) {
      for (let index = 0; index < ROWS * columns; ++index) {
        const look = looks[cells[index * 2 + 1]];
        if (look && (look.flags & BLINKS)) dirtyCells.add(index);
      }
    }
    cursorOn = cursorPhase;
    textOn = textPhase;
    if (dirtyCells.size) askFrame();
  }

  // Keys, in the control view: what KAP reads as the terminal's keys.
  const NAMED_KEYS = new Set(['Enter', 'Backspace', 'Tab', 'Escape', 'Delete', 'Insert', 'Home',
    'End', 'PageUp', 'PageDown', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'F1', 'F2', 'F3', 'F4', 'F10']);

  function send(message) {
    if (control && socket && socket.readyState === WebSocket.OPEN) socket.send(message);
  }

  function keyMessage(event) {
    if (event.metaKey || event.isComposing) return null;
    const letter = /^Key([A-Z])$/.exec(event.code);
    const digit = /^Digit([0-9])$/.exec(event.code);
    if (event.altKey && !event.ctrlKey) {
      if (letter) return 'a' + letter[1].toLowerCase();
      if (digit) return 'a' + digit[1];
      return null;
    }
    if (event.ctrlKey && !event.altKey) {
      if (event.key === 'Enter') return 'cj';  // the PC's Ctrl-Enter is Ctrl-J
      if (!letter) return null;
      const name = letter[1].toLowerCase();
      // Ctrl-V pastes; Ctrl-C copies what is selected.
      if (name === 'v' || (name === 'c' && String(window.getSelection()))) return null;
      return 'c' + name;
    }
    if (NAMED_KEYS.has(event.key)) return 'k' + event.key;
    if ([...event.key].length === 1) return 't' + event.key;
    return null;
  }

  function onKey(event) {
    const message = keyMessage(event);
    if (message === null) return;
    event.preventDefault();
    send(message);
  }

  function onPaste(event) {
    const text = event.clipboardData.getData('text/plain');
    event.preventDefault();
    if (text) send('p' + text.replace(/\r\n?|\n/g, '\r'));
  }

  // Keyboards that give no key events (on touch screens) type into the hidden field.
  function onInput() {
    if (typing.value) send('t' + typing.value.replace(/\r\n?|\n/g, '\r'));
    typing.value = '';
  }

  function connect() {
    const url = location.origin.replace(/^http/, 'ws') + location.pathname;
    socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onmessage = readMessage;
    socket.onclose = (event) => {
      keysBar.hidden = true;
      state.textContent = event.code === 1001 ? 'KAP has ended.'
        : 'The connection to KAP has ended: reload the page to connect again.';
    };
  }

  for (const button of keysBar.querySelectorAll('button')) {
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => send('k' + button.dataset.key));
  }
  document.addEventListener('keydown', (event) => { if (control) onKey(event); });
  document.addEventListener('paste', (event) => { if (control) onPaste(event); });
  typing.addEventListener('input', onInput);
  screen.addEventListener('click', () => {
    if (control && !String(window.getSelection())) typing.focus();
  });
  window.addEventListener('resize', fit);
  setInterval(blink, CURSOR_BLINK_MS / 2);
  makeRows();
  connect();
})();
