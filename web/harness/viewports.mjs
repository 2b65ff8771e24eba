// The phones and tablets children hold, either way, and a laptop.
export const PHONE = { width: 375, height: 667, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
export const SIZES = [
  [320, 568],
  [375, 667],
  [412, 915],
  [568, 320],
  [667, 375],
  [768, 1024],
  [1024, 768],
  [1366, 768],
];
// Every size but the laptop's is a touch screen.
export const viewport = ([width, height]) => {
  const touch = width !== 1366;
  return { width, height, isMobile: touch, hasTouch: touch, deviceScaleFactor: 1 };
};
