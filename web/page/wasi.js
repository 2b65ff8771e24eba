// The operating system a WASI command module sees, as far as the drill needs
// one: the few WASI (preview 1) calls it imports, on standard input and
// output and the real-time clock. Used by the page and, unchanged, by the
// tests under Node.
//
// The program's read blocks; a page may not. The module is built with
// binaryen's asyncify pass, limited to fd_read: when no input is there yet,
// fd_read unwinds the program's stack into a buffer and the run waits for
// the input's promise; then the stack is rewound and fd_read, called again
// on the way back in, hands over the bytes. Everything runs on the caller's
// thread: no worker and no shared memory.

// WASI error numbers.
const SUCCESS = 0;
const BAD_DESCRIPTOR = 8;
const INVALID = 28;

// asyncify_get_state() while the stack is being rewound.
const REWINDING = 2;

// The program's end, carried out of the module by proc_exit.
class ProgramExit extends Error {
  constructor(status) {
    super(`exit status ${status}`);
    this.status = status;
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
  let exports = null;
  // A view of the memory, made again only when the memory has grown (its
  // old buffer is then detached).
  let memoryView = null;
  const view = () => {
    if (memoryView?.buffer !== exports.memory.buffer) memoryView = new DataView(exports.memory.buffer);
    return memoryView;
  };
  const bytes = (address, length) => new Uint8Array(exports.memory.buffer, address, length);

  // The asyncify buffer: one page of its own, above everything else. Its
  // first two words are where the saved stack goes next, and its end.
  let suspension = 0;
  let waiting = null; // the input a suspended read waits for
  let arrived = null; // what it gets when the program resumes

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
      if (exports.asyncify_get_state() === REWINDING) {
        // The second call, on the way back in: the input has come.
        exports.asyncify_stop_rewind();
        view().setUint32(readPointer, scatter(arrived, iovs, count), true);
        arrived = null;
        return SUCCESS;
      }
      const got = stdin.read(capacity(iovs, count));
      if (got instanceof Promise) {
        waiting = got;
        view().setUint32(suspension, suspension + 8, true);
        exports.asyncify_start_unwind(suspension);
        return SUCCESS; // unused: the stack is unwinding
      }
      view().setUint32(readPointer, scatter(got, iovs, count), true);
      return SUCCESS;
    },

    fd_write(fd, iovs, count, writtenPointer) {
      if (fd !== 1) return BAD_DESCRIPTOR;
      let total = 0;
      for (let i = 0; i < count; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        stdout(bytes(base, length).slice());
        total += length;
      }
      view().setUint32(writtenPointer, total, true);
      return SUCCESS;
    },

    clock_time_get(id, precision, timePointer) {
      let nanoseconds;
      if (id === 0) {
        nanoseconds = BigInt(Math.floor(now())) * 1000000n; // real time
      } else if (id === 1) {
        nanoseconds = BigInt(Math.floor(performance.now() * 1e6)); // monotonic
      } else {
        return INVALID;
      }
      view().setBigUint64(timePointer, nanoseconds, true);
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

  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
  exports = instance.exports;
  suspension = exports.memory.grow(1) * 65536;
  view().setUint32(suspension + 4, suspension + 65536, true);

  try {
    for (;;) {
      exports._start();
      if (waiting === null) return 0; // returned without proc_exit
      // The program unwound in fd_read: wait, then rewind into it.
      exports.asyncify_stop_unwind();
      arrived = await waiting;
      waiting = null;
      exports.asyncify_start_rewind(suspension);
    }
  } catch (error) {
    if (error instanceof ProgramExit) return error.status;
    throw error;
  }
}
