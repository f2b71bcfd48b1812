// The wasm program under node renders the whole show offline (vyr-node.js
// -hashes); every frame must hash exactly as the committed list of the
// native build.
//   node web/check-hashes.js WEB_BUILD_DIR
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const webDir = path.resolve(process.argv[2] || 'build-web');
const reference = path.join(__dirname, '..', 'tests', 'data', 'show_hashes.txt');

function readHashes(file) {
  const map = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const [frame, hash] = line.trim().split(/\s+/);
    if (hash) map.set(Number(frame), hash);
  }
  return map;
}

// stderr (the progress bar) is shown only when the program fails.
function node(args) {
  try {
    return execFileSync(process.execPath, ['vyr-node.js', ...args],
                        { cwd: webDir, stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8', maxBuffer: 1 << 26 });
  } catch (e) {
    console.log(`FAIL node vyr-node.js ${args.join(' ')}: ${String(e.stderr || e.message).split(/[\r\n]/).filter(Boolean).slice(-3).join(' / ')}`);
    process.exit(1);
  }
}

const scenes = [];
for (const line of node(['-list']).split('\n')) {
  const m = line.match(/^(\S+)\s+(\d+\.\d+)\s+(\d+\.\d+)$/);
  if (m) scenes.push({ name: m[1], first: Math.round(Number(m[2]) * 60), length: Math.round(Number(m[3]) * 60) });
}
if (scenes.length === 0) {
  console.log('FAIL vyr-node.js -list named no scenes');
  process.exit(1);
}

const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vyr-web-hashes-')), 'hashes.txt');
console.log(`wasm frame hashes of the whole show under node ${process.version}`);
node(['-hashes', out]);
const ref = readHashes(reference), got = readHashes(out);
fs.rmSync(path.dirname(out), { recursive: true, force: true });

let failures = 0;
if (got.size !== ref.size) {
  console.log(`FAIL the wasm show has ${got.size} frames, the list ${ref.size}`);
  failures++;
}
// Every frame must match; the per-scene lines say where a difference starts.
for (let i = 0; i < scenes.length; i++) {
  const s = scenes[i];
  const last = i + 1 < scenes.length ? scenes[i + 1].first - 1 : Math.max(...ref.keys());
  const differing = [];
  for (let f = s.first; f <= last; f++)
    if (got.get(f) !== ref.get(f)) differing.push(f);
  const ok = differing.length === 0;
  if (!ok) failures++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${s.name.padEnd(13)} frames ${s.first}..${last}` +
              (ok ? '' : ` (${differing.length} differ: ${differing.slice(0, 10).join(' ')})`));
}
if (failures) {
  console.log(`check-hashes: ${failures} check(s) failed`);
  process.exit(1);
}
console.log('check-hashes: every frame of the show equals show_hashes.txt');
