#!/usr/bin/env bash
# The --wav notes over ../shared/corpus: rendered with --jobs 1 and with
# --jobs 2, timed (hyperfine when it is installed, else one run each), the
# two sets compared byte for byte, and the peak of every note at the
# hearing level (the default --wav-level normal) listed with the extremes.
# Notes whose source is silent at full level (peak under -80 dBFS before
# scaling, so still below -40 dBFS after the +40 dB cap) are counted apart.
#
#   bench/corpus-wav.sh [release-build-dir]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/corpus-setup.sh"
[[ -x $cli && -x $release/cli/tonecap-render ]] || { echo "no $cli or tonecap-render (make build)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonecap-wav.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mapfile -d '' files < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' -o -iname '*.vgm.gz' \) -print0 | sort -z)
printf '%s\0' "${files[@]}" >"$scratch/files"

render() {  # render JOBS DIR: the --wav notes of the corpus under DIR
  rm -rf "$2"
  xargs -0 -a "$scratch/files" "$cli" --dry-run --quiet -j "$1" --wav "$2" >/dev/null 2>&1 || true
}
export -f render
export cli scratch
if command -v hyperfine >/dev/null; then
  hyperfine --runs "${RUNS:-3}" --export-json "$scratch/times.json" \
    -n 'jobs 1' "render 1 $scratch/one" -n 'jobs 2' "render 2 $scratch/two" | sed -n '/Benchmark/,/Range/p'
  python3 - "$scratch/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
one, two = r["jobs 1"]["mean"], r["jobs 2"]["mean"]
print(f"wall time: jobs 1 {one:.2f} s, jobs 2 {two:.2f} s, ratio {two / one:.3f}")
PY
else
  /usr/bin/time -f 'jobs 1: %e s' bash -c "render 1 $scratch/one"
  /usr/bin/time -f 'jobs 2: %e s' bash -c "render 2 $scratch/two"
fi
n=$(find "$scratch/one" -name '*.wav' | wc -l)
if diff -r "$scratch/one" "$scratch/two" >/dev/null; then echo "identical: $n WAV files, jobs 1 and jobs 2"; else echo "DIFFERENT"; exit 1; fi

python3 - "$scratch/one" <<'PY'
import math, os, struct, sys
peaks = []
for dirpath, _, names in os.walk(sys.argv[1]):
    for name in names:
        data = open(os.path.join(dirpath, name), "rb").read()[44:]
        samples = struct.unpack(f"<{len(data) // 2}h", data)
        peak = max(abs(s) for s in samples) if samples else 0
        peaks.append((20 * math.log10(peak / 32767) if peak else -math.inf, name))
peaks.sort()
silent = [p for p in peaks if p[0] < -40]
heard = [p for p in peaks if p[0] >= -40]
inside = [p for p in heard if -12 <= p[0] <= -3]
print(f"notes: {len(peaks)}, silent (under -40 dBFS): {len(silent)}, "
      f"heard: {len(heard)}, of which between -12 and -3 dBFS: {len(inside)}")
if heard:
    print(f"peaks of the heard notes: lowest {heard[0][0]:.2f} dBFS ({heard[0][1]}), "
          f"highest {heard[-1][0]:.2f} dBFS ({heard[-1][1]}), median {heard[len(heard) // 2][0]:.2f} dBFS")
for p in silent:
    print(f"silent: {p[1]} {p[0]:.1f} dBFS")
PY
