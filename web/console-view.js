// The screen: what the program writes and the echo of what was typed, in
// the page's log (its last SCROLLBACK lines), with the answer's field kept at its end, right after the
// question. The log is a live region: each piece added is announced as it
// is shown. Decoration (runs of asterisks, such as the banner's frame)
// stays on screen but is hidden from screen readers.

const DECORATION = /\*{3,}/g;
// Like a terminal, the page keeps the last lines only: a hundred questions
// and more, and a huge paste costs no more to show than they do.
const SCROLLBACK = 500;

// The number of line breaks in `text`.
const lineBreaks = (text) => {
  let count = 0;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) count++;
  return count;
};

// The end of `text` that holds its last `count` line breaks.
const lastLines = (text, count) => {
  let at = text.length;
  for (let i = 0; i < count && at > 0; i++) at = text.lastIndexOf('\n', at - 1);
  return at > 0 ? text.slice(at + 1) : text;
};

export class ConsoleView {
  // log: the role="log" element; line: the field's form, its last child.
  constructor(log, line) {
    this.log = log;
    this.line = line;
    this.decoder = new TextDecoder();
    this.written = []; // the program's bytes not decoded yet
    this.pending = ''; // text not shown yet
    this.pieces = []; // what show() added, oldest first: { node, breaks }
    this.breaks = 0; // line breaks in all of them
  }

  // The program's bytes (UTF-8), shown at the next show(). Decoded there,
  // all at once: a thousand answers pasted at once make a thousand writes.
  write(bytes) {
    this.written.push(bytes);
  }

  // Typed text, shown at the next show().
  echo(text) {
    this.decodeWritten();
    this.pending += text;
  }

  decodeWritten() {
    if (this.written.length === 0) return;
    const all = new Uint8Array(this.written.reduce((size, part) => size + part.length, 0));
    let at = 0;
    for (const part of this.written) {
      all.set(part, at);
      at += part.length;
    }
    this.written = [];
    this.pending += this.decoder.decode(all, { stream: true });
  }

  // Adds what was written and echoed since the last time, as one piece
  // (one announcement), and brings the field into view.
  show() {
    this.decodeWritten();
    if (this.pending === '') return;
    // Only what the scrollback keeps is looked at: a huge paste costs the
    // lines kept, not the megabytes.
    this.pending = lastLines(this.pending, SCROLLBACK);
    const breaks = lineBreaks(this.pending);
    const piece = document.createElement('span');
    let at = 0;
    for (const match of this.pending.matchAll(DECORATION)) {
      piece.append(this.pending.slice(at, match.index));
      const decoration = document.createElement('span');
      decoration.setAttribute('aria-hidden', 'true');
      decoration.textContent = match[0];
      piece.append(decoration);
      at = match.index + match[0].length;
    }
    piece.append(this.pending.slice(at));
    this.pending = '';
    this.log.insertBefore(piece, this.line);
    this.pieces.push({ node: piece, breaks });
    this.breaks += breaks;
    while (this.breaks - this.pieces[0].breaks >= SCROLLBACK) {
      const oldest = this.pieces.shift();
      oldest.node.remove();
      this.breaks -= oldest.breaks;
    }
    this.line.scrollIntoView({ block: 'nearest' });
  }

  // The text shown, as a terminal's screen would hold it.
  text() {
    return [...this.log.childNodes]
      .filter((node) => node !== this.line)
      .map((node) => node.textContent)
      .join('');
  }

  // An empty screen for a new game.
  clear() {
    while (this.log.firstChild !== this.line) this.log.firstChild.remove();
    this.decoder = new TextDecoder();
    this.written = [];
    this.pending = '';
    this.pieces = [];
    this.breaks = 0;
  }
}
