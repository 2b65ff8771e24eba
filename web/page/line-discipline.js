// What a terminal's line discipline does, for a page that has none: the
// lines typed become input for the program's reads. The line being typed
// is edited in the page's own text field; this module takes it from there.
// As on a terminal in canonical mode:
//  - Enter ends the line: it goes, with its "\n", to the reads, which take
//    one line at a time (a long one in several reads); lines typed ahead,
//    or pasted together, wait their turn;
//  - Ctrl-D hands over the line typed so far without a line break, and on
//    an empty line ends the input: that read and every later one get
//    nothing;
//  - what is typed reaches the program as UTF-8 (é is two bytes, which the
//    drill's reader takes as any other characters that are no digits),
//    once each line is read as the child meant it (asMeant, below).
// Each finished line is echoed, so the screen shows what a terminal's
// would once the line is done; but a blank line is not shown, so that an
// empty Enter leaves the question on its line (the program still gets the
// "\n", and waits on).

const encoder = new TextEncoder();
const END = null; // in the queue: the end of the input
// Lines of nothing but white space and invisible marks.
const BLANK_LINES = /^(?:[^\S\n]|\p{Cf})*\n/gmu;

// What asMeant changes: a decimal digit of another script, an invisible
// format character, a space other than the plain one.
const UNMEANT = /(?![0-9 ])[\p{Nd}\p{Cf}\p{Zs}]/gu;
const DIGIT = /^\p{Nd}$/u;
const SPACE = /^\p{Zs}$/u;

// The value of a decimal digit of any script. Each script's digits are ten
// code points in a row, zero to nine (Unicode keeps them so); runs that
// touch (the mathematical digits: bold, double-struck, sans-serif...) hold
// whole sets of ten. So the digit's value is its distance from the start
// of its run, modulo ten.
function digitValue(code) {
  let start = code;
  while (DIGIT.test(String.fromCodePoint(start - 1))) start--;
  return (code - start) % 10;
}

// A line as the child meant it, for a reader that knows ASCII alone: the
// digits of every script (Arabic-Indic from a phone's keyboard, full-width
// from an East Asian input method) become ASCII digits; the invisible
// format characters (the directional marks a right-to-left keyboard or a
// paste adds, zero-width joiners) go; every other space (the no-break one
// included) becomes a plain space. Nothing else changes: a letter of any
// script stays, so a word still reads as no number, and none of these
// changes can make one: only what already is a digit becomes a digit.
export function asMeant(line) {
  return line.replace(UNMEANT, (found) => {
    if (SPACE.test(found)) return ' ';
    if (DIGIT.test(found)) return String(digitValue(found.codePointAt(0)));
    return '';
  });
}

// A line as UTF-8 bytes, as the child meant it; plain ASCII, the usual
// answer, without the encoder's cost per call.
function utf8(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code > 0x7f) return encoder.encode(asMeant(text));
    bytes[i] = code;
  }
  return bytes;
}

export class LineDiscipline {
  // echo(text) shows a finished line, with its "\n" when it has one;
  // given() is told each time input reaches the program's side (a line,
  // lines, the line so far on Ctrl-D, the end of the input), whichever way
  // it came.
  constructor({ echo, given = () => {} }) {
    this.echo = echo;
    this.given = given;
    // Finished lines not read yet, oldest first: a run of text holding
    // whole lines ({ text, at }, cut into lines only as reads take them,
    // so a long paste costs nothing until it is read), the bytes left of
    // a line that a read took in part, or END.
    this.queue = [];
    this.ended = false;
    this.reader = null; // a read waiting for input: { capacity, resolve }
  }

  // Whether a read is waiting for a line. The page needs not know; the
  // tests do (line-discipline.test.mjs), to see that a read is held until
  // its line is entered.
  get waiting() {
    return this.reader !== null;
  }

  // Enter, with `line` in the field: the line and its "\n".
  enter(line) {
    this.#lines(`${line}\n`);
  }

  // Text typed or pasted at once: every line of it that ends goes, as if
  // Enter had ended it, and the rest is given back, for the field. CR LF
  // and CR end a line as LF does.
  paste(text) {
    const normal = text.replace(/\r\n?/g, '\n');
    const last = normal.lastIndexOf('\n');
    if (last >= 0) this.#lines(normal.slice(0, last + 1));
    return normal.slice(last + 1);
  }

  // Ctrl-D: the line so far without a line break or, when it is empty,
  // the end of the input.
  endOfInput(line) {
    if (line === '') {
      this.queue.push(END);
    } else {
      this.echo(line);
      this.queue.push(utf8(line));
    }
    this.given();
    this.#serve();
  }

  // One or more whole lines, each ending in "\n".
  #lines(text) {
    const shown = text.replace(BLANK_LINES, '');
    if (shown !== '') this.echo(shown);
    this.queue.push({ text, at: 0 });
    this.given();
    this.#serve();
  }

  // A read of at most `capacity` bytes: the bytes, or a promise of them
  // when nothing has been typed yet. An empty array is the end of input.
  read(capacity) {
    const ready = this.#take(capacity);
    if (ready !== undefined) return ready;
    return new Promise((resolve) => {
      this.reader = { capacity, resolve };
    });
  }

  // Hands what has arrived to a waiting read.
  #serve() {
    if (this.reader === null) return;
    const ready = this.#take(this.reader.capacity);
    if (ready === undefined) return;
    const { resolve } = this.reader;
    this.reader = null;
    resolve(ready);
  }

  // The next block for a read, or undefined when there is none yet.
  #take(capacity) {
    if (this.ended) return new Uint8Array(0);
    if (this.queue.length === 0) return undefined;
    let first = this.queue[0];
    if (first === END) {
      this.ended = true;
      this.queue = [];
      return new Uint8Array(0);
    }
    if (!(first instanceof Uint8Array)) {
      // The next line of a run of text, as bytes.
      const end = first.text.indexOf('\n', first.at) + 1;
      const line = utf8(first.text.slice(first.at, end));
      first.at = end;
      if (first.at === first.text.length) this.queue.shift();
      this.queue.unshift(line);
      first = line;
    }
    if (first.length <= capacity) {
      this.queue.shift();
      return first;
    }
    this.queue[0] = first.subarray(capacity);
    return first.subarray(0, capacity);
  }
}
