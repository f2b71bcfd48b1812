// The browser build in headless Chromium (make test-web), or Firefox:
//  1. ?virtual: the page is clicked and runs the whole show one tick per
//     animation frame; the canvas at the chosen frames must equal the native
//     program's PNG files of those frames bit for bit (and their hashes the
//     committed hash list); the analyser must have seen sound; the show must
//     reach its closing sync and say so.
//  2. live clock: the show starts on the click, frames and sound flow, and
//     Escape ends it.
// No error may reach the console in either run.
//   node web/test-web.js NATIVE_BUILD_DIR WEB_BUILD_DIR [FRAME,FRAME,...]
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { PNG } = require('pngjs');
const { createServer } = require('./serve.js');

const nativeDir = path.resolve(process.argv[2] || 'build');
const webDir = path.resolve(process.argv[3] || 'build-web');
const frames = (process.argv[4] || '600,3000,9000').split(',').map(Number);
const hashList = path.join(__dirname, '..', 'tests', 'data', 'show_hashes.txt');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
// FIREFOX=/usr/bin/firefox-esr: the same checks in Firefox (WebDriver BiDi).
const firefox = process.env.FIREFOX || '';

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }

// The view hash of the frame-hash guard (the program's FNV-1a over the
// little-endian RGB565 bytes of rows 60..419, from its own start value),
// from canvas RGBA.
function viewHash(rgba) {
  let h = 14695981039346656037n;
  const prime = 0x100000001b3n, mask = 0xffffffffffffffffn;
  for (let i = 60 * 640; i < 420 * 640; i++) {
    const r = rgba[i * 4] >> 3, g = rgba[i * 4 + 1] >> 2, b = rgba[i * 4 + 2] >> 3;
    const p = (r << 11) | (g << 5) | b;
    h = ((h ^ BigInt(p & 0xff)) * prime) & mask;
    h = ((h ^ BigInt(p >> 8)) * prime) & mask;
  }
  return h.toString(16).padStart(16, '0');
}

// The native frames, from one continuous run up to the last of them (a
// -seek run does not bring up what the scene reads of earlier frames).
function nativeFrames(dir) {
  const gcd = (a, b) => (b ? gcd(b, a % b) : a);
  const every = frames.reduce(gcd);
  const until = String(Math.max(...frames) / 60);
  execFileSync(path.join(nativeDir, 'vyr'), ['-frames', dir, '-until', until, '-every', String(every)],
               { cwd: nativeDir, stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, SDL_AUDIODRIVER: 'dummy' } });
  const read = (frame) => PNG.sync.read(fs.readFileSync(path.join(dir, `frame_${String(frame).padStart(6, '0')}.png`)));
  return new Map(frames.map((f) => [f, read(f)]));
}

function watchConsole(page, log) {
  page.on('console', (m) => log.push({ type: m.type(), text: m.text() }));
  page.on('pageerror', (e) => log.push({ type: 'error', text: 'page error: ' + e.message }));
  page.on('requestfailed', (r) => log.push({ type: 'error', text: 'request failed: ' + r.url() }));
}

async function waitState(page, states, seconds, progress) {
  const until = Date.now() + seconds * 1000;
  let lastReport = Date.now();
  for (;;) {
    const v = await page.evaluate(() => ({ state: window.vyr && window.vyr.state, frame: window.vyr && window.vyr.frame }));
    if (states.includes(v.state)) return v.state;
    if (v.state === 'failed' || Date.now() > until) return v.state;
    if (progress && Date.now() - lastReport > 30000) {
      console.log(`     ... frame ${v.frame}`);
      lastReport = Date.now();
    }
    await sleep(250);
  }
}

async function virtualRun(browser, base) {
  console.log(`virtual clock: the whole show, canvas kept at frames ${frames.join(', ')}`);
  const page = await browser.newPage();
  const log = [];
  watchConsole(page, log);
  await page.goto(`${base}/index.html?virtual&snap=${frames.join(',')}`);
  check(await waitState(page, ['ready'], 180) === 'ready', 'the page loads and invites a click');
  await page.click('#screen');
  const state = await waitState(page, ['ended'], 1800, true);
  check(state === 'ended', 'the show runs to its end');
  const result = await page.evaluate(() => ({
    closingSync: window.vyr.closingSync, peak: window.vyr.peakLevel, frame: window.vyr.frame,
    snapshots: window.vyr.snapshots,
  }));
  console.log(`     ended at frame ${result.frame}, peak level ${result.peak.toFixed(3)}`);
  check(result.closingSync && log.some((m) => /closing sync was reached/.test(m.text)),
        'the closing sync is reached and said in the console');
  check(result.peak > 0.02, 'the analyser sees the music');

  const hashes = new Map(fs.readFileSync(hashList, 'utf8').trim().split('\n').map((l) => l.split(' ')).map(([f, h]) => [Number(f), h]));
  const pngDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-web-frames-'));
  try {
    console.log('     native frames for comparison (vyr -frames)');
    const pngs = nativeFrames(pngDir);
    for (const frame of frames) {
      const shot = result.snapshots[frame];
      if (!shot) { check(false, `frame ${frame} was kept`); continue; }
      const rgba = Buffer.from(shot, 'base64');
      const png = pngs.get(frame);
      let differing = 0, first = -1;
      for (let i = 0; i < 640 * 480; i++) {
        for (let c = 0; c < 3; c++) {
          if (rgba[i * 4 + c] !== png.data[i * 4 + c]) { if (first < 0) first = i; differing++; break; }
        }
      }
      check(png.width === 640 && png.height === 480 && differing === 0,
            `frame ${frame}: canvas equals the native PNG` +
            (differing ? ` (${differing} pixels differ, first at x ${first % 640} y ${Math.floor(first / 640)})` : ''));
      check(viewHash(rgba) === hashes.get(frame), `frame ${frame}: hash ${viewHash(rgba)} as in show_hashes.txt`);
    }
  } finally {
    fs.rmSync(pngDir, { recursive: true, force: true });
  }
  await page.close();
  return log;
}

async function liveRun(browser, base) {
  console.log('live clock: start on the click, Escape ends');
  const page = await browser.newPage();
  const log = [];
  watchConsole(page, log);
  await page.goto(`${base}/index.html`);
  check(await waitState(page, ['ready'], 180) === 'ready', 'the page loads and invites a click');
  // Without the served isolation the clock steps in tenths of a millisecond
  // and ?bench's per-frame times say little.
  check(await page.evaluate(() => window.crossOriginIsolated === true),
        'the page is cross-origin isolated (a fine clock for ?bench)');
  await page.click('#screen');
  await sleep(8000);
  const v = await page.evaluate(() => ({ state: window.vyr.state, frame: window.vyr.frame, peak: window.vyr.peakLevel }));
  console.log(`     after 8 s: ${v.frame} steps, peak level ${v.peak.toFixed(3)}`);
  check(v.state === 'running' && v.frame > 60, 'the show runs on the live clock');
  check(v.peak > 0.02, 'the analyser sees the music');
  await page.keyboard.press('Escape');
  check(await waitState(page, ['ended'], 10) === 'ended' && log.some((m) => /ended by Escape/.test(m.text)),
        'Escape ends the show');
  await page.close();
  return log;
}

async function main() {
  for (const f of ['index.html', 'vyr.js', 'vyr.wasm', 'vyr.dat', 'state.xm'])
    if (!fs.existsSync(path.join(webDir, f))) throw new Error(`${webDir}/${f} is missing; run make web`);
  const server = createServer(webDir);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-browser-'));
  const browser = await puppeteer.launch(firefox ? {
    browser: 'firefox', executablePath: firefox, headless: true, userDataDir: profile,
  } : {
    executablePath: chromium,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`],
  });
  try {
    console.log(`browser: ${await browser.version()}`);
    const logs = [];
    if (!process.env.VYR_WEB_SKIP_VIRTUAL) logs.push(...await virtualRun(browser, base));
    logs.push(...await liveRun(browser, base));
    const errors = logs.filter((m) => m.type === 'error');
    for (const e of errors) console.log(`     console error: ${e.text}`);
    check(errors.length === 0, 'no error in the console');
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  if (failures) {
    console.log(`test-web: ${failures} check(s) failed`);
    process.exit(1);
  }
  console.log('test-web: all checks passed');
}

main().catch((e) => { console.error(e); process.exit(1); });
