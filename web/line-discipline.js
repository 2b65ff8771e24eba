// What a terminal's line discipline does, for a page that has none: the
// keys typed become lines of input for the program's reads. As on a
// terminal in canonical mode:
//  - typed characters are echoed; Backspace takes back the last one and
//    Ctrl-U the whole line;
//  - Enter ends the line: it goes, with its "\n", to the reads, which take
//    one line at a time (a long one in several reads); lines typed ahead,
//    or pasted together, wait their turn;
//  - Ctrl-D hands over the line typed so far without a line break, and on
//    an empty line ends the input: that read and every later one get
//    nothing;
//  - Ctrl-C interrupts the program;
//  - what is typed reaches the program as UTF-8 (é is two bytes, which the
//    drill's reader takes as any other characters that are no digits).

const encoder = new TextEncoder();
const END = null; // in the queue: the end of the input

// One key each: an escape sequence (an arrow, a function key) whole, or one
// character, surrogate pairs kept together.
const KEYS = /\x1b\[[0-9;?]*[@-~]|\x1bO.|\x1b|[\s\S]/gu;

export class LineDiscipline {
  // echo(text) shows text on the terminal; interrupt() stops the program.
  constructor({ echo, interrupt = () => {} }) {
    this.echo = echo;
    this.interrupt = interrupt;
    this.line = []; // the characters of the line being typed
    this.queue = []; // finished lines as bytes, oldest first, or END
    this.ended = false;
    this.reader = null; // a read waiting for input: { capacity, resolve }
  }

  // Whether a read is waiting for a line.
  get waiting() {
    return this.reader !== null;
  }

  // What the keyboard sends, a key or a whole paste at a time.
  receive(keys) {
    for (const key of keys.match(KEYS) ?? []) this.press(key);
    this.serve();
  }

  press(key) {
    switch (key) {
      case '\r':
      case '\n':
        this.echo('\r\n');
        this.queue.push(encoder.encode(this.line.join('') + '\n'));
        this.line = [];
        break;
      case '\x7f': // Backspace
      case '\b':
        if (this.line.length > 0) {
          this.line.pop();
          this.echo('\b \b');
        }
        break;
      case '\x15': // Ctrl-U
        this.echo('\b \b'.repeat(this.line.length));
        this.line = [];
        break;
      case '\x04': // Ctrl-D
        this.queue.push(this.line.length > 0 ? encoder.encode(this.line.join('')) : END);
        this.line = [];
        break;
      case '\x03': // Ctrl-C
        this.echo('^C\r\n');
        this.interrupt();
        break;
      default:
        // Escape sequences and other control characters are no characters
        // of a line.
        if (key >= ' ' && !key.startsWith('\x1b')) {
          this.line.push(key);
          this.echo(key);
        }
    }
  }

  // A read of at most `capacity` bytes: the bytes, or a promise of them
  // when nothing has been typed yet. An empty array is the end of input.
  read(capacity) {
    const ready = this.take(capacity);
    if (ready !== undefined) return ready;
    return new Promise((resolve) => {
      this.reader = { capacity, resolve };
    });
  }

  // Hands what has arrived to a waiting read.
  serve() {
    if (this.reader === null) return;
    const ready = this.take(this.reader.capacity);
    if (ready === undefined) return;
    const { resolve } = this.reader;
    this.reader = null;
    resolve(ready);
  }

  // The next block for a read, or undefined when there is none yet.
  take(capacity) {
    if (this.ended) return new Uint8Array(0);
    if (this.queue.length === 0) return undefined;
    const first = this.queue[0];
    if (first === END) {
      this.ended = true;
      this.queue = [];
      return new Uint8Array(0);
    }
    if (first.length <= capacity) {
      this.queue.shift();
      return first;
    }
    this.queue[0] = first.subarray(capacity);
    return first.subarray(0, capacity);
  }
}
