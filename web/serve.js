// A small static server for the browser build: the types the page needs
// (application/wasm lets the browser compile while downloading), nothing
// cached, only files inside the served directory, the page isolated.
//   node web/serve.js DIR [PORT]      (make web-serve)
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.dat': 'application/octet-stream', '.xm': 'audio/xm',
  '.json': 'application/json', '.png': 'image/png', '.ico': 'image/x-icon',
};

function createServer(root) {
  root = path.resolve(root);
  return http.createServer((request, response) => {
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch (e) {
      response.writeHead(400).end();
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name));
    if (file !== root && !file.startsWith(root + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      // Cross-origin isolated: the page's clock then counts in microseconds
      // rather than in steps of a tenth of a millisecond (which would swamp
      // the benchmark's per-frame times). The page loads nothing from
      // elsewhere, so the isolation costs it nothing.
      response.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': 'no-store',
        'Cross-Origin-Opener-Policy': 'same-origin',
        'Cross-Origin-Embedder-Policy': 'require-corp',
      });
      response.end(data);
    });
  });
}

module.exports = { createServer };

if (require.main === module) {
  const dir = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || 8017);
  if (!fs.existsSync(path.join(dir, 'index.html'))) {
    console.error(`serve: no index.html in ${dir}; run make web first`);
    process.exit(1);
  }
  createServer(dir).listen(port, '127.0.0.1', () => {
    console.log(`Vyr is served at http://127.0.0.1:${port}/  (Ctrl-C stops)`);
    console.log(`  ?virtual one tick per animation frame, ?bench the per-scene table in the console`);
  });
}
