// The on-screen pad, for touch: digits, Effacer (⌫) and OK, acting on the
// answer's field as typing would. It shows by default where the main
// pointer is coarse (a finger), as style.css says from the first frame, and
// the toggle shows or hides it anywhere (main's data-pad: on or off).
// While it shows, the field asks for no system keyboard (inputmode
// "none"), and tapping a key leaves the focus in the field, so no keyboard
// opens; a physical keyboard works all the same.

// field() gives the answer's field of the game in progress, or of the last.
export function setUpPad({ main, pad, toggle, field, enter }) {
  // What style.css decides, asked without computing any style.
  const coarse = matchMedia('(pointer: coarse)');
  const shown = () => (main.dataset.pad ? main.dataset.pad === 'on' : coarse.matches);
  const follow = () => {
    toggle.setAttribute('aria-pressed', String(shown()));
    field().inputMode = shown() ? 'none' : 'numeric';
  };
  follow();
  coarse.addEventListener('change', follow);
  toggle.addEventListener('click', () => {
    main.dataset.pad = shown() ? 'off' : 'on';
    follow();
    if (!field().disabled) field().focus(); // back to the answer, mid-game
  });

  // A key pressed with a pointer does not take the focus from the field.
  pad.addEventListener('pointerdown', (event) => {
    if (event.target.closest('button')) event.preventDefault();
  });
  pad.addEventListener('click', (event) => {
    const key = event.target.closest('button')?.dataset.key;
    const answer = field();
    if (key === undefined || answer.disabled) return;
    const start = answer.selectionStart ?? answer.value.length;
    const end = answer.selectionEnd ?? answer.value.length;
    if (key === 'enter') {
      enter();
    } else if (key === 'erase') {
      if (start !== end) answer.setRangeText('', start, end, 'end');
      else if (start > 0) answer.setRangeText('', start - 1, start, 'end');
    } else {
      answer.setRangeText(key, start, end, 'end');
    }
  });
}
