// Plays a movie in Ruffle inside headless Chromium and calls its root functions.
//   const p = await MoviePlayer.open(moviePath, { width, height });
//   await p.call('korvex_set', [...]); await p.picture(file); p.errors(); await p.close();
// Everything is served through request interception from this folder, Ruffle's package and the
// movie's bytes: the page never touches the network or the file system.
'use strict';
const fs = require('fs');
const path = require('path');

const ORIGIN = 'http://korvex.invalid';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
// Console lines of the browser or of Ruffle itself that say nothing about the movie.
const NOISE = /GL Driver|AudioContext|favicon|New Ruffle|WASM module|Loading SWF|GPU stall|WebGL|powerPreference/;

function modulesDir() {
  const dir = process.env.KORVEX_BROWSER_MODULES;
  if (!dir) throw new Error('KORVEX_BROWSER_MODULES must name the folder with the npm packages (build/browser)');
  return path.resolve(dir);
}

function requireFrom(dir, name) {
  return require(require.resolve(name, { paths: [dir] }));
}

class MoviePlayer {
  // The npm packages' folder (build/browser) comes from KORVEX_BROWSER_MODULES.
  static async open(moviePath, { width = 1920, height = 1080, browser } = {}) {
    const ruffleDir = path.dirname(require.resolve('@ruffle-rs/ruffle/package.json', { paths: [modulesDir()] }));
    const own = !browser;
    if (own) browser = await MoviePlayer.launch();
    const page = await browser.newPage({ viewport: { width, height } });
    const p = new MoviePlayer(browser, own, page);
    const movie = fs.readFileSync(moviePath);
    await page.route('**/*', (route) => {
      const u = new URL(route.request().url());
      if (u.origin !== ORIGIN) return route.abort();
      if (u.pathname === '/movie') {
        return route.fulfill({ status: 200, contentType: 'application/x-shockwave-flash', body: movie });
      }
      let file = null;
      if (u.pathname === '/page.html') file = path.join(__dirname, 'page.html');
      else if (u.pathname.startsWith('/ruffle/')) {
        const f = path.join(ruffleDir, path.normalize(decodeURIComponent(u.pathname.slice(8))));
        if (f.startsWith(ruffleDir + path.sep)) file = f;
      }
      if (!file || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] || 'application/octet-stream',
                             body: fs.readFileSync(file) });
    });
    page.on('console', (m) => {
      const t = m.text().replace(/%c/g, '');
      if ((m.type() === 'error' || m.type() === 'warning' || /error/i.test(t)) && !NOISE.test(t)) p.log.push(t.slice(0, 400));
    });
    page.on('pageerror', (e) => p.log.push('page error: ' + e.message));
    await page.goto(`${ORIGIN}/page.html?w=${width}&h=${height}`);
    await page.waitForFunction(() => window.loadError ||
      (window.player && typeof window.player.korvex_set === 'function' && typeof window.player.korvex_hide === 'function'),
      null, { timeout: 30000 });
    const err = await page.evaluate(() => window.loadError);
    if (err) throw new Error('the movie did not load: ' + err);
    return p;
  }

  static async launch() {
    const { chromium } = requireFrom(modulesDir(), 'playwright-core');
    const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--mute-audio'];
    // Chromium's sandbox refuses to start as root; as any other user it stays on.
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    return chromium.launch({ executablePath: process.env.KORVEX_CHROMIUM || '/usr/bin/chromium', args });
  }

  constructor(browser, own, page) {
    this.browser = browser;
    this.own = own;
    this.page = page;
    this.log = [];
  }

  // Calls a root function; a callback that failed inside the movie shows as a console error.
  async call(name, args) {
    const r = await this.page.evaluate(([n, a]) => {
      try { return { value: window.player[n](...a) }; } catch (e) { return { thrown: String(e) }; }
    }, [name, args]);
    if (r.thrown) this.log.push(`${name} threw: ${r.thrown}`);
    await this.drawn();
    return r.value;
  }

  // Ruffle draws what a call changed on a later animation frame of the page: let a few go by
  // (and some time, for a busy machine) before looking.
  async drawn() {
    const frames = () => this.page.evaluate(() => new Promise((done) => {
      let n = 0;
      const step = () => (++n >= 3 ? done() : requestAnimationFrame(step));
      requestAnimationFrame(step);
    }));
    await frames();
    await this.page.waitForTimeout(60);
    await frames();
  }

  // The stage as PNG bytes, transparent where the movie draws nothing.
  async picture(file) {
    return this.page.screenshot({ path: file, omitBackground: true });
  }

  errors() {
    return this.log.slice();
  }

  async close() {
    await this.page.close();
    if (this.own) await this.browser.close();
  }
}

module.exports = { MoviePlayer };
