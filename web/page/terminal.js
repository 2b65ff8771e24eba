// The terminal the program runs in: the answer's field as its keyboard
// (Enter, the pad's OK, pastes, keyboards that compose, Ctrl-D, Ctrl-U,
// Ctrl-C, AZERTY's digit row), the line discipline between that keyboard
// and the program's reads, and the screen (console-view.js). Its rule for
// the screen: the field has the focus from the session's start; what the
// program wrote shows as soon as it waits for input, the next frame draws
// it, and just after that frame a screen reader hears the new words.
//
// A page opens a session for each game, runs the program on the session's
// stdin and stdout, then ends it. The terminal tells the page when input
// reached the program (given), however it came, and when a frame has shown
// what the program wrote (shown).
import { ConsoleView } from './console-view.js';
import { LineDiscipline } from './line-discipline.js';

// What a screen reader hears on an empty answer.
const EMPTY_ANSWER = 'Écrivez d’abord votre réponse.';

// The digit a key of the digit row stands for, when the layout types
// something else there without Shift: French and Belgian AZERTY give
// & é " ' ( - è _ ç à, and digits only with Shift or Caps Lock. A child
// without a numeric keypad then types the digits all the same, as on the
// keypad. Null for every other key: a letter, the layout's own digit, a
// key with Shift, Ctrl, Alt or AltGr, a dead key, a composition.
export function digitRowDigit(event) {
  const row = /^Digit([0-9])$/.exec(event.code);
  if (row === null || event.isComposing || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) {
    return null;
  }
  if (event.getModifierState?.('AltGraph')) return null;
  const typed = event.key;
  if (typed.length !== 1 || (typed >= '0' && typed <= '9')) return null;
  return row[1];
}

// Marks for measuring (web/measure/measure.mjs): each Enter, and each time
// the program waits for input, at the frame that shows its text
// ("drill-shown"). A new session clears them.
const MARKS = ['drill-enter', 'drill-shown'];

export class Terminal {
  // log: the dialogue's element; line: the field's form, the log's last
  // child; field: the answer's text field, not in the page yet (it joins
  // `line` when the first session opens, see open); said: the live region
  // for what is new. given() and shown() as above.
  constructor({ log, line, field, said, given, shown }) {
    this.line = line;
    // The field of the session in progress, or of the last one; each later
    // session has a field of its own (open says why).
    this.field = field;
    // The other of the two fields that take turns: the field of the session
    // before the last, kept out of sight in the page until the last one
    // ends (putAway), then out of the page until the next session takes it.
    this.other = null;
    this.given = given;
    this.shown = shown;
    this.view = new ConsoleView(log, line, said);
    // The session in progress: its line discipline and the way to
    // interrupt it; null between sessions. The field's handlers, set once,
    // act on it.
    this.session = null;
    // Whether the session's input is held back for good (hold()).
    this.held = false;
    // Whether an input method is composing text in the field. Its text is
    // not the field's own until it is committed: a line is sent only after
    // that, or the input method would put the text back in the field once
    // the line had gone, and glue it to the next answer.
    this.composing = false;
    this.enterAfterComposition = false;
    this.#listen();
  }

  // Whether a session is open.
  get running() {
    return this.session !== null;
  }

  // Whether a session is open with nothing typed in it: no line lost if
  // the page went now.
  get untouched() {
    return this.session !== null && this.field.value === '' && !this.composing;
  }

  // From now on nothing typed, pasted or entered reaches the program: the
  // page is about to load again. The field shows it by taking no more
  // text.
  hold() {
    this.held = true;
    this.field.readOnly = true;
  }

  // Whether input may reach the program now.
  get #taking() {
    return this.session !== null && !this.held;
  }

  // The field's line goes to the program, as Enter does on a terminal. An
  // empty line goes too (the program waits on), with a sign that it was
  // empty.
  enter() {
    const { field } = this;
    if (!this.#taking) return;
    if (this.composing) {
      // The input method commits its text when the field loses the focus;
      // the line goes once it has.
      this.enterAfterComposition = true;
      field.blur();
      field.focus();
      return;
    }
    performance.mark('drill-enter');
    if (field.value.trim() === '') this.#nudge();
    this.session.keyboard.enter(field.value);
    field.value = '';
  }

  // A new session, on a clean screen: gives the program's { stdin, stdout }
  // and `interrupted`, which resolves on Ctrl-C. The field takes the focus
  // at once, the first time too, before the program has written anything.
  // A screen reader must hear where the keyboard is: when a page opens from
  // the address bar, the browser gives the document the focus, and Orca,
  // busy with the events of the load, may come to that event only once
  // the field has the focus but before the browser has told of it. Orca
  // then moves its own point of focus to the field without a word (its
  // caret is there already) and takes the field's own focus event, which
  // follows, for one it knew: the child never hears the field's name (seen
  // in Firefox, one first load in ten on a busy machine: "Updating focus
  // and context to [entry | Votre réponse]", then "Setting locusOfFocus to
  // existing locusOfFocus"). Focused now, while the page is still loading,
  // the field has the focus before the document is given it, and the
  // browser tells of the field's focus alone.
  //
  // A later session's field is a new one, beside the last session's, which
  // stays as putAway left it until this session ends. A screen reader may
  // have taken its point of focus back to that field after the end (Orca
  // does, without a word, for a caret event of the field's that it takes
  // after Rejouer's focus). The same field taking the focus again would be
  // a focus it had already: it would stay in browse mode, where digits are
  // commands. A new one is a new focus, named, in focus mode; and the last
  // one, still there, is no point of focus gone.
  open() {
    const { line, view } = this;
    for (const name of MARKS) performance.clearMarks(name);
    view.clear();
    line.hidden = false;
    if (this.field.isConnected) {
      const last = this.field;
      this.field = this.other ?? last.cloneNode(false);
      this.other = last;
      this.field.classList.remove('for-screen-readers');
      this.field.removeAttribute('form');
      this.field.id = last.id;
      // The keyboard it asks for is the pad's choice, made on the last.
      this.field.inputMode = last.inputMode;
      // Out of the form, without leaving its place: a second text field in
      // it would stop Enter from submitting the line.
      last.removeAttribute('id');
      last.setAttribute('form', '');
    }
    const { field } = this;
    field.disabled = false;
    field.readOnly = false;
    this.held = false;
    field.value = '';
    this.composing = false;
    this.enterAfterComposition = false;
    if (!field.isConnected) line.append(field);
    field.focus();

    // Each wait for input shows the program's words at once; the next
    // frame draws them, and just after it the screen reader is given the
    // new words (after the focus, so that it names the field first and
    // then says the question).
    let unsaid = '';
    let frameDue = false;
    const afterFrame = () => {
      view.announce(unsaid);
      unsaid = '';
      this.shown();
    };
    const atFrame = () => {
      frameDue = false;
      performance.mark('drill-shown');
      setTimeout(afterFrame);
    };

    const keyboard = new LineDiscipline({ echo: (text) => view.echo(text), given: this.given });
    const interrupted = new Promise((resolve) => {
      this.session = { keyboard, interrupt: () => resolve(null) };
    });
    const stdin = {
      read(capacity) {
        const got = keyboard.read(capacity);
        if (got instanceof Promise) {
          view.show();
          unsaid = [unsaid, view.newWords()].filter((words) => words !== '').join(' ');
          if (!frameDue) {
            frameDue = true;
            requestAnimationFrame(atFrame);
          }
        }
        return got;
      },
    };
    return { stdin, stdout: (bytes) => view.write(bytes), interrupted };
  }

  // The session's end: its input goes nowhere any more, and what the
  // program wrote last is shown. Gives its words not said yet.
  end() {
    this.session = null;
    this.view.show();
    return this.view.newWords();
  }

  // The field goes from the screen once the page has put the focus
  // elsewhere; the end of the dialogue stays in view. It stays in the page,
  // out of sight like the words for screen readers, until the next game:
  // a screen reader may still be busy with the field's last events when
  // the focus moves (the last digit and Enter a few milliseconds apart, as
  // a fast hand or a braille keyboard sends them), and one whose point of
  // focus is a field already gone takes the new focus without a word
  // (Orca: "locusOfFocus: [invalid | ]", then Rejouer with "Notify:
  // False"). Disabled, it takes no more input, and no browser can give it
  // the focus back. The field before it goes now.
  putAway() {
    this.field.disabled = true;
    this.field.classList.add('for-screen-readers');
    this.other?.remove();
    this.view.scrollToEnd();
  }

  // An empty answer: the field flashes, and a screen reader hears why
  // nothing happened.
  #nudge() {
    this.line.classList.remove('nudge');
    void this.line.offsetWidth; // restarts the animation
    this.line.classList.add('nudge');
    this.view.announce(EMPTY_ANSWER);
  }

  // Text with line breaks, pasted or inserted at once (a paste, some input
  // methods): its whole lines go as lines, the rest stays in the field.
  #insertLines(text) {
    const { field } = this;
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? field.value.length;
    const before = field.value.slice(0, start);
    const after = field.value.slice(end);
    if (!this.#taking) return;
    performance.mark('drill-enter');
    const rest = this.session.keyboard.paste(before + text);
    field.value = rest + after;
    field.setSelectionRange(rest.length, rest.length);
  }

  #listen() {
    // The field's events are taken at its form, where they bubble to, so
    // that they follow the session's own field.
    const { line } = this;
    // Back and Forward bring the page back as it was, a half-typed answer
    // too; but WebKit empties a field that asks for no autocompletion in a
    // task of its own once it has shown the page again. The answer is kept
    // as the page goes, and put back after that task if it is gone.
    let typed = '';
    window.addEventListener('pagehide', () => (typed = this.session === null ? '' : this.field.value));
    window.addEventListener('pageshow', (event) => {
      if (!event.persisted || typed === '') return;
      setTimeout(() => {
        const { field } = this;
        if (!this.#taking || field.value !== '') return;
        field.value = typed;
        field.setSelectionRange(typed.length, typed.length);
      });
    });
    // The mark of an empty answer goes with the next key.
    line.addEventListener('input', () => line.classList.remove('nudge'));

    line.addEventListener('submit', (event) => {
      event.preventDefault();
      this.enter();
    });

    line.addEventListener('keydown', (event) => {
      const { session, field } = this;
      const digit = this.#taking ? digitRowDigit(event) : null;
      if (digit !== null) {
        event.preventDefault();
        field.setRangeText(
          digit,
          field.selectionStart ?? field.value.length,
          field.selectionEnd ?? field.value.length,
          'end',
        );
        field.dispatchEvent(new Event('input', { bubbles: true }));
        return;
      }
      if (!this.#taking || !event.ctrlKey || event.altKey || event.metaKey) return;
      const key = event.key.toLowerCase();
      if (key === 'd') {
        event.preventDefault();
        session.keyboard.endOfInput(field.value);
        field.value = '';
      } else if (key === 'u') {
        event.preventDefault();
        field.value = '';
      } else if (key === 'c' && field.selectionStart === field.selectionEnd) {
        // With nothing selected; a selection is copied, as usual.
        event.preventDefault();
        this.view.echo(`${field.value}^C\n`);
        field.value = '';
        session.interrupt();
      }
    });

    line.addEventListener('paste', (event) => {
      const text = event.clipboardData?.getData('text/plain') ?? '';
      if (!/[\r\n]/.test(text)) return; // the field takes it as it is
      event.preventDefault();
      this.#insertLines(text);
    });
    line.addEventListener('beforeinput', (event) => {
      if (event.inputType === 'insertFromPaste' || !/[\r\n]/.test(event.data ?? '')) return;
      if (this.composing || event.isComposing || event.inputType === 'insertCompositionText') {
        // Composed text cannot be cancelled: its line goes once it is
        // committed (a text field keeps no line break).
        this.enterAfterComposition = true;
        return;
      }
      event.preventDefault();
      this.#insertLines(event.data);
    });
    line.addEventListener('compositionstart', () => {
      this.composing = true;
    });
    line.addEventListener('compositionend', () => {
      this.composing = false;
      // Some engines put the committed text in the field after this event:
      // the line is taken once they have.
      setTimeout(() => {
        if (this.composing || !this.enterAfterComposition) return;
        this.enterAfterComposition = false;
        this.enter();
      });
    });
  }
}
