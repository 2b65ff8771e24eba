// The first thing the page runs, from its head: it starts compiling the
// program while the rest of the page is read and laid out, so that the
// first question can be drawn with the page itself. The built page carries
// the program (in hexadecimal, in the data block #program just before
// this script); the page's sources served as they stand fetch drill.wasm
// from beside them. main.js takes the compiled program from here.
const carried = document.getElementById('program');
// Two lower-case hexadecimal digits a byte: the engine's own decoder where
// it has one, else a loop over the digits' codes.
const decoded = (text) => {
  if (Uint8Array.fromHex) return Uint8Array.fromHex(text);
  const bytes = new Uint8Array(text.length >> 1);
  const digit = (at) => {
    const code = text.charCodeAt(at);
    return code > 57 ? code - 87 : code - 48;
  };
  for (let i = 0; i < bytes.length; i++) bytes[i] = (digit(2 * i) << 4) | digit(2 * i + 1);
  return bytes;
};

globalThis.drillProgram =
  carried === null
    ? WebAssembly.compileStreaming(fetch('drill.wasm'))
    : WebAssembly.compile(decoded(carried.textContent));
carried?.remove();
