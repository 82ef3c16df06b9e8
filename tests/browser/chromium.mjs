// Headless Chromium for the tests in a browser: the chromium on the PATH,
// as a user's browser may be installed anywhere, with nothing of its own to
// fetch (the network is closed, and the tests count every request), a
// profile of its own in `work`, and without its sandbox only as root, where
// it will not start with it.
import {accessSync, constants, mkdtempSync} from 'node:fs';
import {delimiter, join} from 'node:path';

function chromium() {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    const path = join(dir || '.', 'chromium');
    try {
      accessSync(path, constants.X_OK);
      return path;
    } catch {
      // not in this folder
    }
  }
  throw new Error('chromium is not on the PATH (Debian package chromium)');
}

// Starts it through `puppeteer` (puppeteer-core); resolves to the browser.
export function launchChromium(puppeteer, work) {
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', `--user-data-dir=${mkdtempSync(join(work, 'profile-'))}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({executablePath: chromium(), headless: true, args});
}
