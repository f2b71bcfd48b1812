// The benchmark of the browser build against the native one: `vyr -bench`
// and the page's ?bench in headless Chromium, per scene the median
// milliseconds per frame of both and their ratio. With RUNS (default 1) the
// two alternate that many times and each side's best median counts: on a
// machine shared with other work a single run can be slowed by half or more.
//   node web/bench-web.js NATIVE_BUILD_DIR WEB_BUILD_DIR [FRAMES_PER_SCENE [PATH [RUNS]]]
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { createServer } = require('./serve.js');

const nativeDir = path.resolve(process.argv[2] || 'build');
const webDir = path.resolve(process.argv[3] || 'build-web');
const count = process.argv[4] || '300';
const simd = process.argv[5] && process.argv[5] !== '-' ? `&simd=${process.argv[5]}` : '';
const runs = Math.max(1, Number(process.argv[6] || 1));
// CHROMIUM_FLAGS: more switches for the browser, e.g. --js-flags=--no-liftoff.
const extraFlags = (process.env.CHROMIUM_FLAGS || '').split(' ').filter(Boolean);

// scene -> median ms, from the lines of a -bench table.
function parseTable(lines) {
  const table = new Map();
  for (const line of lines) {
    // scene, frames, median, p95, [cpu,] frames per second
    const m = line.trim().match(/^([a-z]+)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+(?:[\d.]+\s+)?(\d+)$/);
    if (m) table.set(m[1], { frames: Number(m[2]), median: Number(m[3]), p95: Number(m[4]) });
  }
  return table;
}

function nativeTable() {
  return parseTable(execFileSync(path.join(nativeDir, 'vyr'), ['-bench', '-count', count],
                                 { cwd: nativeDir, encoding: 'utf8' }).split('\n'));
}

async function browserTable() {
  const server = createServer(webDir);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--user-data-dir=${profile}`, ...extraFlags],
  });
  const lines = [];
  try {
    const page = await browser.newPage();
    page.on('console', (m) => lines.push(m.text()));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html?bench=${count}${simd}`);
    await page.waitForFunction(() => window.vyr && (window.vyr.state === 'ended' || window.vyr.state === 'failed'),
                               { timeout: 0, polling: 1000 });
    console.log(`browser: ${await browser.version()}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  const vectorPath = lines.find((l) => /^vector path/.test(l));
  if (vectorPath) console.log(`browser's ${vectorPath}`);
  return parseTable(lines.flatMap((l) => l.split('\n')));
}

// Per scene the entry with the lowest median of the tables.
function best(tables) {
  const out = new Map();
  for (const t of tables)
    for (const [scene, e] of t)
      if (!out.has(scene) || e.median < out.get(scene).median) out.set(scene, e);
  return out;
}

async function main() {
  const natives = [], webs = [];
  for (let r = 0; r < runs; ++r) {
    natives.push(nativeTable());
    webs.push(await browserTable());
    if (runs > 1) console.log(`run ${r + 1} of ${runs} done (load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')})`);
  }
  const native = best(natives), web = best(webs);
  console.log(`${'scene'.padEnd(13)} ${'frames'.padStart(6)} ${'native ms'.padStart(10)} ${'wasm ms'.padStart(9)} ${'ratio'.padStart(6)}`);
  let worst = 0;
  for (const [scene, n] of native) {
    const w = web.get(scene);
    if (!w) { console.log(`${scene.padEnd(13)} missing in the browser's table`); continue; }
    const ratio = w.median / n.median;
    worst = Math.max(worst, ratio);
    console.log(`${scene.padEnd(13)} ${String(n.frames).padStart(6)} ${n.median.toFixed(3).padStart(10)} ` +
                `${w.median.toFixed(3).padStart(9)} ${ratio.toFixed(2).padStart(6)}`);
  }
  console.log(`largest ratio ${worst.toFixed(2)} (load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')})`);
}

main().catch((e) => { console.error(e); process.exit(1); });
