// The operating system a WASI command module sees, as far as the drill needs
// one: the few WASI (preview 1) calls it imports, on standard input and
// output and the real-time clock. Used by the page and, unchanged, by the
// tests under Node.
//
// The program's read blocks; a page may not. So the run replays: when a
// read finds no input there yet, the program is stopped where it is (the
// read throws out of the module), and once the input has come, a fresh
// instance runs from the start, given every earlier read's bytes and every
// clock reading again, exactly as they came the first time. The program is
// deterministic: each replay makes the same calls and writes the same
// bytes, and only what lies past the output already handed over goes on.
// A read never blocks in the module itself, so it needs no transform that
// makes its stack resumable; everything runs on the caller's thread, with
// no worker and no shared memory. A replay costs what the game so far
// costs to play again: at most a thousand questions, well under a frame.

// WASI error numbers.
const SUCCESS = 0;
const BAD_DESCRIPTOR = 8;
const INVALID = 28;

// The program's end, carried out of the module by proc_exit.
class ProgramExit extends Error {
  constructor(status) {
    super(`exit status ${status}`);
    this.status = status;
  }
}

// A read that found no input yet: the run stops, and replays once it has.
class Waiting {
  constructor(input) {
    this.input = input;
  }
}

// Runs `module` (a compiled WebAssembly.Module) to its end; returns a
// promise of its exit status.
//  - stdin.read(capacity) gives at most `capacity` bytes as a Uint8Array,
//    or a promise of them; an empty array is the end of the input.
//  - stdout(bytes) takes what each write hands over as soon as it is made
//    (a part at a time when it gives several), so a prompt without a line
//    break is shown at once.
//  - now() is the real-time clock in milliseconds since 1970 (Date.now).
export async function runCommand(module, { stdin, stdout, now = Date.now }) {
  // What the run has been given so far, in order: each read's bytes, and
  // each clock reading. A replay is given them again, one by one.
  const reads = [];
  const readings = [];
  // Bytes of output handed over so far, over all replays.
  let handedOver = 0;

  let exports = null;
  // This replay's place in the reads, the readings and the output.
  let nextRead = 0;
  let nextReading = 0;
  let writtenNow = 0;
  // A view of the memory, made again only when the memory has grown (its
  // old buffer is then detached) or the instance is a new one.
  let memoryView = null;
  const view = () => {
    if (memoryView?.buffer !== exports.memory.buffer) memoryView = new DataView(exports.memory.buffer);
    return memoryView;
  };
  const bytes = (address, length) => new Uint8Array(exports.memory.buffer, address, length);

  // Total size of an iovec array, and copying into it.
  const capacity = (iovs, count) => {
    let total = 0;
    for (let i = 0; i < count; i++) total += view().getUint32(iovs + 8 * i + 4, true);
    return total;
  };
  const scatter = (data, iovs, count) => {
    let at = 0;
    for (let i = 0; i < count && at < data.length; i++) {
      const base = view().getUint32(iovs + 8 * i, true);
      const length = view().getUint32(iovs + 8 * i + 4, true);
      const part = data.subarray(at, at + length);
      bytes(base, part.length).set(part);
      at += part.length;
    }
    return at;
  };

  const wasi = {
    fd_read(fd, iovs, count, readPointer) {
      if (fd !== 0) return BAD_DESCRIPTOR;
      if (nextRead === reads.length) {
        const got = stdin.read(capacity(iovs, count));
        if (got instanceof Promise) throw new Waiting(got);
        reads.push(got);
      }
      view().setUint32(readPointer, scatter(reads[nextRead++], iovs, count), true);
      return SUCCESS;
    },

    fd_write(fd, iovs, count, writtenPointer) {
      if (fd !== 1) return BAD_DESCRIPTOR;
      let total = 0;
      for (let i = 0; i < count; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        // Only what no earlier replay handed over.
        const fresh = writtenNow + length - handedOver;
        if (fresh > 0) {
          stdout(bytes(base + length - fresh, fresh).slice());
          handedOver += fresh;
        }
        writtenNow += length;
        total += length;
      }
      view().setUint32(writtenPointer, total, true);
      return SUCCESS;
    },

    clock_time_get(id, precision, timePointer) {
      if (nextReading === readings.length) {
        if (id === 0) {
          readings.push(BigInt(Math.floor(now())) * 1000000n); // real time
        } else if (id === 1) {
          readings.push(BigInt(Math.floor(performance.now() * 1e6))); // monotonic
        } else {
          return INVALID;
        }
      }
      view().setBigUint64(timePointer, readings[nextReading++], true);
      return SUCCESS;
    },

    // The drill polls only after a read answers "not ready", which these
    // reads never do: every descriptor it asks about is reported ready.
    poll_oneoff(subscriptions, events, count, eventCountPointer) {
      for (let i = 0; i < count; i++) {
        const subscription = subscriptions + 48 * i;
        const event = events + 32 * i;
        const v = view();
        v.setBigUint64(event, v.getBigUint64(subscription, true), true); // userdata
        v.setUint16(event + 8, SUCCESS, true); // error
        v.setUint8(event + 10, v.getUint8(subscription + 8)); // type
        v.setBigUint64(event + 16, 0n, true); // bytes available: unknown
        v.setUint16(event + 24, 0, true); // flags
      }
      view().setUint32(eventCountPointer, count, true);
      return SUCCESS;
    },

    proc_exit(status) {
      throw new ProgramExit(status);
    },
  };
  const imports = { wasi_snapshot_preview1: wasi };

  for (;;) {
    // A fresh instance, its memory as the program starts: instantiated at
    // once, with no task in between, so that a verdict is drawn in the
    // frame after Enter.
    exports = new WebAssembly.Instance(module, imports).exports;
    nextRead = 0;
    nextReading = 0;
    writtenNow = 0;
    try {
      exports._start();
      return 0; // returned without proc_exit
    } catch (error) {
      if (error instanceof ProgramExit) return error.status;
      if (!(error instanceof Waiting)) throw error;
      reads.push(await error.input);
    }
  }
}
