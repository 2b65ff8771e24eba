// The screen: what the program writes and the echo of what was typed, in
// the page's log (its last SCROLLBACK lines), with the answer's field kept
// at its end, right after the question. Decoration (runs of asterisks, such
// as the banner's frame) stays on screen but is hidden from screen readers.
//
// The log is not a live region: a screen reader would read it again from
// the top at every change. What is new is said once, through a live region
// of its own (`said`): the program's words since the last time, never the
// echo, which the screen reader already spoke as it was typed. The page
// decides when (newWords, announce).

const DECORATION = /\*{3,}/g;
// Like a terminal, the page keeps the last lines only: a hundred questions
// and more, and a huge paste costs no more to show than they do.
const SCROLLBACK = 500;
// A paste of many answers is not read out whole: its last lines are enough
// to hear the last verdict, the summary and the question that waits.
const SAID_LINES = 12;
// How long after the child's wheel, finger, keys or pointer on the log a
// scroll away from its end is taken for theirs.
const CHILD_SCROLL_MS = 1000;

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

// The program's words as they are said aloud: "7 x 4" is "7 fois 4" (a
// speech synthesizer says "iks"), decoration is left out, and the lines
// run on as sentences.
const spoken = (text) =>
  text
    .replace(DECORATION, ' ')
    .replace(/(\d) x (\d)/g, '$1 fois $2')
    .replace(/\s+/g, ' ')
    .trim();

export class ConsoleView {
  // log: the dialogue's element; line: the field's form, its last child;
  // said: the live region for what is new.
  constructor(log, line, said) {
    this.log = log;
    this.line = line;
    this.said = said;
    this.decoder = new TextDecoder();
    this.written = []; // the program's bytes not decoded yet
    this.pending = ''; // text not shown yet
    this.unsaid = ''; // the program's text not said yet
    this.pieces = []; // what show() added, oldest first: { node, breaks }
    this.breaks = 0; // line breaks in all of them
    this.scrolling = false; // a scroll to the end is due at the next frame
    this.#followResizes();
  }

  // Whenever the log's box changes size, the end of the dialogue stays in
  // view, as it was: an on-screen keyboard that opens (the page asks the
  // browser to shrink the page for it), a phone turned, a zoom, a window
  // made shorter. The scroll position alone would keep the top of what
  // was in view, and leave the question below, the focus still in its
  // field. A child who has scrolled back to read earlier lines keeps them
  // in view: the log follows its end until the child scrolls it up, and
  // again once it is back at its end. A scroll is the child's when it
  // follows the child's wheel, finger, keys or pointer on the log itself:
  // browsers scroll the log on their own too (WebKit brings the focused
  // field into view as the window changes), and a scroll event may come a
  // frame late, after the box changed again. A scroll the child started
  // may be animated (WebKit's keys), its first event still at the end: so
  // the child's scrolls are those in the second after their input, not
  // only the next one.
  #followResizes() {
    const { log } = this;
    this.following = true;
    let childAt = -Infinity;
    const child = (event) => {
      if (event.type === 'wheel' || event.type === 'touchmove' || event.target === log) childAt = performance.now();
    };
    for (const type of ['wheel', 'touchmove', 'keydown', 'pointerdown']) {
      log.addEventListener(type, child, { passive: true });
    }
    log.addEventListener(
      'scroll',
      () => {
        if (log.scrollTop + log.clientHeight >= log.scrollHeight - 2) this.following = true;
        else if (performance.now() - childAt < CHILD_SCROLL_MS) this.following = false;
      },
      { passive: true },
    );
    new ResizeObserver(() => {
      if (this.following) log.scrollTop = log.scrollHeight;
    }).observe(log);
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
    const text = this.decoder.decode(all, { stream: true });
    this.pending += text;
    this.unsaid = lastLines(this.unsaid + text, SAID_LINES);
  }

  // Adds what was written and echoed since the last time, as one piece,
  // and scrolls the log to its end: the question and the field, or the
  // last lines of a finished game.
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
    this.scrollToEnd();
  }

  // The last lines in view: the question and the field, or the end of a
  // finished game. Once per frame, before it is drawn: the log is laid
  // out once, whatever else changed in the page meanwhile.
  scrollToEnd() {
    if (this.scrolling) return;
    this.scrolling = true;
    requestAnimationFrame(() => {
      this.scrolling = false;
      this.log.scrollTop = this.log.scrollHeight;
      this.following = true;
    });
  }

  // The program's words not said yet, as they are said aloud; from then
  // on they count as said.
  newWords() {
    this.decodeWritten();
    const words = spoken(this.unsaid);
    this.unsaid = '';
    return words;
  }

  // Says `text` once, in place of the last announcement. A screen reader
  // drops a message equal to the one before (Orca does): the same words
  // again, an empty answer's hint twice in a row, end in a no-break space
  // every other time, which is not heard.
  announce(text) {
    if (text === '') return;
    const last = this.said.textContent;
    const announcement = document.createElement('p');
    announcement.textContent = text === last ? `${text}\u00a0` : text;
    this.said.replaceChildren(announcement);
  }

  // An empty screen for a new game.
  clear() {
    while (this.log.firstChild !== this.line) this.log.firstChild.remove();
    this.decoder = new TextDecoder();
    this.written = [];
    this.pending = '';
    this.unsaid = '';
    this.pieces = [];
    this.breaks = 0;
    this.said.replaceChildren();
  }
}
