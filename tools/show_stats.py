#!/usr/bin/env python3
"""How the show looks and sounds, in numbers.

Per scene: the share of near-white pixels (every channel >= 240) and of
near-black pixels (every channel <= 15) and the mean brightness (mean of the
three 8-bit channels) of its frames, taken from `vyr -frames DIR -scene NAME
-crop` (every Nth frame, the 640 x 360 picture without the bars). Then the
music: integrated loudness, loudness range and true peak (ffmpeg's ebur128
filter) of openmpt123's render of state.xm and of the program's own render
(the sound of `vyr -capture`), and the mean short-term loudness of each
scene's stretch of the program's render.

    tools/show_stats.py BUILD_DIR [--every N] [--scene NAME ...]
                        [--no-pictures] [--no-sound] [--per-frame]

Needs ffmpeg (and openmpt123 for its render). Run from anywhere; the program
runs in BUILD_DIR, beside vyr.dat and state.xm.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SCENES = ["intro", "hangar", "fog", "credits", "psycho", "twist", "title", "bump", "mandala", "mirror",
          "shadow", "portrait", "greetings", "flex", "warpout", "kaleidoscope"]
WIDTH, HEIGHT = 640, 360
FPS = 60

HIGH = bytes(1 if v >= 240 else 0 for v in range(256))
LOW = bytes(1 if v <= 15 else 0 for v in range(256))


def all_three(raw, table):
    """Pixels whose three channels all pass the table's test."""
    t = raw.translate(table)
    r = int.from_bytes(t[0::3], "little")
    g = int.from_bytes(t[1::3], "little")
    b = int.from_bytes(t[2::3], "little")
    return (r & g & b).bit_count()


def frame_figures(raw):
    n = len(raw) // 3
    return (100.0 * all_three(raw, HIGH) / n, 100.0 * all_three(raw, LOW) / n, sum(raw) / len(raw))


def scene_frames(build, scene, every, workdir):
    """Frame numbers and (white %, black %, brightness) of a scene's frames."""
    out = os.path.join(workdir, scene)
    os.makedirs(out, exist_ok=True)
    subprocess.run([os.path.join(build, "vyr"), "-frames", out, "-scene", scene, "-every", str(every), "-crop"],
                   cwd=build, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    files = sorted(glob.glob(os.path.join(out, "frame_*.png")))
    numbers = [int(re.search(r"frame_(\d+)\.png$", f).group(1)) for f in files]
    decode = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "image2", "-pattern_type",
                               "glob", "-i", os.path.join(out, "frame_*.png"), "-f", "rawvideo", "-pix_fmt",
                               "rgb24", "-"], stdout=subprocess.PIPE)
    size = WIDTH * HEIGHT * 3
    figures = []
    while True:
        raw = decode.stdout.read(size)
        if len(raw) < size:
            break
        figures.append(frame_figures(raw))
    decode.wait()
    shutil.rmtree(out)
    if len(figures) != len(numbers):
        sys.exit(f"{scene}: decoded {len(figures)} of {len(numbers)} frames")
    return numbers, figures


def ebur128(path):
    """Integrated loudness, range, true peak and the (time, short-term) log."""
    # The filter logs every 100 ms at the default log level.
    args = ["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-vn", "-af", "ebur128=peak=true", "-f", "null", "-"]
    text = subprocess.run(args, capture_output=True, text=True, check=True).stderr
    summary = text[text.rfind("Summary:"):]
    integrated = float(re.search(r"I:\s+(-?[\d.]+|-inf) LUFS", summary).group(1))
    lra = float(re.search(r"LRA:\s+(-?[\d.]+) LU", summary).group(1))
    peak = float(re.search(r"Peak:\s+(-?[\d.]+|-inf) dBFS", summary).group(1))
    short = [(float(m.group(1)), float(m.group(2)))
             for m in re.finditer(r"t:\s*([\d.]+)\s.*?S:\s*(-?[\d.]+|-inf)", text) if m.group(2) != "-inf"]
    return integrated, lra, peak, short


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--every", type=int, default=30, help="every Nth frame of each scene (default 30)")
    ap.add_argument("--scene", action="append", choices=SCENES, help="only these scenes (repeatable)")
    ap.add_argument("--no-pictures", action="store_true")
    ap.add_argument("--no-sound", action="store_true")
    ap.add_argument("--per-frame", action="store_true", help="also print every measured frame")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    scenes = args.scene or SCENES
    spans = {}

    with tempfile.TemporaryDirectory(prefix="vyr-stats-") as work:
        if not args.no_pictures:
            print(f"{'scene':<13} {'frames':>6} {'white%':>7} {'p95':>6} {'max':>6} {'at':>6}"
                  f" {'black%':>7} {'bright':>7}")
            for scene in scenes:
                numbers, figs = scene_frames(build, scene, args.every, work)
                if not figs:
                    print(f"{scene:<13} no frames")
                    continue
                spans[scene] = (numbers[0], numbers[-1])
                whites = sorted(f[0] for f in figs)
                worst = max(range(len(figs)), key=lambda i: figs[i][0])
                p95 = whites[min(len(whites) - 1, int(0.95 * len(whites)))]
                print(f"{scene:<13} {len(figs):>6} {sum(whites) / len(figs):>7.2f} {p95:>6.2f} {whites[-1]:>6.2f}"
                      f" {numbers[worst]:>6} {sum(f[1] for f in figs) / len(figs):>7.2f}"
                      f" {sum(f[2] for f in figs) / len(figs):>7.1f}")
                if args.per_frame:
                    for n, (w, b, m) in zip(numbers, figs):
                        print(f"    {n:>6}  white {w:6.2f}%  black {b:6.2f}%  bright {m:6.1f}")
        if args.no_sound:
            return
        renders = []
        if shutil.which("openmpt123"):
            wav = os.path.join(work, "openmpt.wav")
            subprocess.run(["openmpt123", "--batch", "--quiet", "--force", "-o", wav,
                            os.path.join(build, "state.xm")], check=True, stdin=subprocess.DEVNULL)
            renders.append(("openmpt123", wav))
        else:
            print("openmpt123 not found: its render is left out")
        mkv = os.path.join(work, "show.mkv")
        subprocess.run([os.path.join(build, "vyr"), "-capture", mkv, "-crop"], cwd=build, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        renders.append(("vyr (libxmp)", mkv))
        print(f"\n{'render':<14} {'LUFS':>7} {'LRA':>6} {'peak dBTP':>10}")
        short = []
        for name, path in renders:
            integrated, lra, peak, log = ebur128(path)
            if name.startswith("vyr"):
                short = log
            print(f"{name:<14} {integrated:>7.1f} {lra:>6.1f} {peak:>10.1f}")
        if short and spans:
            print(f"\n{'scene':<13} {'short-term LUFS (mean, program render)':>40}")
            for scene, (first, last) in spans.items():
                t0, t1 = first / FPS, (last + 1) / FPS
                values = [s for t, s in short if t0 + 3 <= t <= t1]  # the 3 s window settled in the scene
                if values:
                    print(f"{scene:<13} {sum(values) / len(values):>8.1f}")


if __name__ == "__main__":
    main()
