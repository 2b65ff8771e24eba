// The first thing the page runs, from its head: it starts compiling the
// program while the rest of the page is read and laid out, so that the
// first question can be drawn with the page itself. The built page carries
// the program (in base64, in the data block #program just before this
// script); the page's sources served as they stand fetch drill.wasm from
// beside them. main.js takes the compiled program from here.
const carried = document.getElementById('program');
const decoded = (text) =>
  Uint8Array.fromBase64 ? Uint8Array.fromBase64(text) : Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

globalThis.drillProgram =
  carried === null
    ? WebAssembly.compileStreaming(fetch('drill.wasm'))
    : WebAssembly.compile(decoded(carried.textContent));
carried?.remove();
