// Debian's Chromium, headless, driven by puppeteer-core, and cut off from
// the network it does not need. Its sandbox cannot run as root, so only
// then does it go without.
import puppeteer from 'puppeteer-core';

export function launchChromium(userDataDir) {
  return puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    userDataDir,
    args: [
      ...(process.getuid?.() === 0 ? ['--no-sandbox'] : []),
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}
