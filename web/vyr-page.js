// The page around vyr.wasm: fetches the data set into the program's file
// system, runs main() (loading picture), starts the show on a click, steps it
// once per animation frame and plays its music through Web Audio.
//
// Address options:
//   ?virtual          one tick per animation frame (frame N = native frame N)
//   ?snap=600,3000    with ?virtual: keep the canvas of those frames (tests)
//   ?bench[=N]        the offline benchmark, table in the console (N frames
//                     per scene at most)
//   ?simd=plain       the vector path, as VYR_SIMD on the desktop
// Keys: Escape ends the show (as on the desktop); F or a double click
// toggles fullscreen.
'use strict';
(function () {
  const params = new URLSearchParams(location.search);
  const virtualClock = params.has('virtual');
  const bench = params.has('bench');
  const snapFrames = new Set((params.get('snap') || '').split(',').filter(Boolean).map(Number));
  const canvas = document.getElementById('screen');
  const status = document.getElementById('status');

  // What tests and curious viewers can read from the console.
  const vyr = window.vyr = {
    state: 'loading', frame: 0, closingSync: false, peakLevel: 0, snapshots: {},
  };
  function say(text) { status.textContent = text; }

  let audio = null;   // { ctx, analyser, samples, t0, next, perf0 }
  let rate = 48000;

  const Module = window.Module = {
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onVyrMessage: (text, isError) => {
      (isError ? console.error : console.log)('Vyr: ' + text);
      say(text);
    },
    onVyrEnd: () => {
      vyr.closingSync = true;
      console.log('Vyr: the closing sync was reached; the show has ended');
    },
    onAbort: (what) => { say('The program stopped: ' + what); },
    preRun: [() => { if (params.get('simd')) Module.ENV.VYR_SIMD = params.get('simd'); }],
    onRuntimeInitialized: () => { loadData().then(run, (e) => fail(e)); },
  };

  function fail(error) {
    vyr.state = 'failed';
    console.error('Vyr: ' + error);
    say(String(error));
  }

  async function loadData() {
    for (const name of ['vyr.dat', 'state.xm']) {
      const response = await fetch(name);
      if (!response.ok) throw new Error('cannot load ' + name + ' (' + response.status + ')');
      Module.FS.writeFile(name, new Uint8Array(await response.arrayBuffer()));
    }
  }

  function run() {
    const status = Module.callMain([]);
    if (status !== 0 && status !== undefined) { vyr.state = 'failed'; return; }
    rate = Module._WebSampleRate();
    if (bench) { runBench(); return; }
    invite();
  }

  function runBench() {
    vyr.state = 'bench';
    say('Benchmark running (see the console)');
    // Let the page paint the message before the long call.
    setTimeout(() => {
      const count = parseInt(params.get('bench'), 10) || 0;
      const result = Module._WebBench(count);
      vyr.state = result === 0 ? 'ended' : 'failed';
      console.log('Vyr: benchmark done');
      say('Benchmark done (see the console)');
    }, 50);
  }

  // The loading picture, with the invitation the browser's sound rule needs.
  function invite() {
    const g = canvas.getContext('2d');
    g.save();
    g.font = 'bold 22px sans-serif';
    g.textAlign = 'center';
    g.fillStyle = 'rgba(0,0,0,0.6)';
    g.fillRect(220, 428, 200, 40);
    g.fillStyle = '#fff';
    g.fillText('click to start', 320, 455);
    g.restore();
    say('');
    vyr.state = 'ready';
    canvas.addEventListener('click', start, { once: true });
  }

  function start() {
    if (vyr.state !== 'ready') return;
    const ctx = new AudioContext({ sampleRate: rate });
    const analyser = ctx.createAnalyser();
    analyser.fftSize = 2048;
    analyser.connect(ctx.destination);
    audio = { ctx, analyser, samples: new Float32Array(analyser.fftSize), t0: ctx.currentTime + 0.05,
              next: 0, perf0: performance.now() + 50 };
    ctx.resume();
    Module._WebStart(virtualClock ? 1 : 0);
    vyr.state = 'running';
    requestAnimationFrame(step);
  }

  // Seconds of music the listener has heard. The audio clock while it runs
  // (the picture follows the sound); the page clock if the browser has not
  // let it start.
  function heard() {
    const ctx = audio.ctx;
    if (ctx.state === 'running') return ctx.currentTime - audio.t0 - (ctx.outputLatency || 0);
    return (performance.now() - audio.perf0) / 1000;
  }

  function step() {
    if (vyr.state !== 'running') return;
    let over;
    if (virtualClock) {
      over = Module._WebVirtualStep();
      vyr.frame = Module._WebVirtualFrame() - 1;
      if (snapFrames.has(vyr.frame)) vyr.snapshots[vyr.frame] = snapshot();
    } else {
      over = Module._WebLiveStep(heard());
      vyr.frame++;
    }
    pumpAudio();
    measure();
    if (over) { finish(); return; }
    requestAnimationFrame(step);
  }

  function snapshot() {
    const rgba = canvas.getContext('2d').getImageData(0, 0, 640, 480).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000)
      text += String.fromCharCode.apply(null, rgba.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // Hands the queued music to Web Audio at its place on the audio clock
  // (live), or right after what is queued (virtual: the pace of the frames).
  function pumpAudio() {
    const frames = Module._WebQueueFrames();
    if (frames === 0) return;
    const ctx = audio.ctx;
    const from = Module._WebQueueStart();
    const pcm = new Int16Array(Module.HEAP16.buffer, Module._WebQueueData(), frames * 2);
    const buffer = ctx.createBuffer(2, frames, rate);
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    for (let i = 0; i < frames; i++) {
      left[i] = pcm[2 * i] / 32768;
      right[i] = pcm[2 * i + 1] / 32768;
    }
    Module._WebQueueTaken();
    let when;
    if (virtualClock) {
      when = Math.max(audio.next, ctx.currentTime + 0.02);
    } else {
      when = audio.t0 + from / rate;
      if (when < ctx.currentTime) return;   // too late to be heard
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.analyser);
    source.start(when);
    audio.next = when + frames / rate;
  }

  function measure() {
    audio.analyser.getFloatTimeDomainData(audio.samples);
    let peak = 0;
    for (const s of audio.samples) peak = Math.max(peak, Math.abs(s));
    vyr.peakLevel = Math.max(vyr.peakLevel, peak);
  }

  function finish() {
    vyr.state = 'ended';
    say('The show has ended');
    const ctx = audio.ctx;
    setTimeout(() => ctx.close(), Math.max(0, (audio.next - ctx.currentTime) * 1000));
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else canvas.requestFullscreen().catch(() => {});
  }

  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && vyr.state === 'running') {
      Module._WebEscape();
      console.log('Vyr: ended by Escape');
      finish();
    } else if (e.key === 'f' || e.key === 'F') {
      toggleFullscreen();
    }
  });
  canvas.addEventListener('dblclick', toggleFullscreen);

  const script = document.createElement('script');
  script.src = 'vyr.js';
  script.onerror = () => fail('cannot load vyr.js');
  document.body.appendChild(script);
})();
