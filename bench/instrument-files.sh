#!/usr/bin/env bash
# Many instrument files: `tonecap-cli --dry-run -q` over one folder of
# 10,000 instrument files (2,500 instruments in VGI, TFI, DMP and OPNI, as
# the tool's own writers make them), the median wall, user and system
# seconds of RUNS runs. Goal: under 2 s.
#
#   bench/instrument-files.sh [release-build-dir]     (PATCHES=... RUNS=... to change them)
#
# The files are made here: a VGM log (python3) that keys on PATCHES patches,
# dumped by tonecap-cli in four single-instrument formats.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
cli=$release/cli/tonecap-cli
runs=${RUNS:-5}
patches=${PATCHES:-2500}
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to make the log" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonecap-instruments.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/log" "$scratch/in"

# A version 1.50 log: patch i on channel 1 (a modulator's tl, mul and ar
# from i, so no two share a master), keyed on and off.
python3 - "$scratch/log/song.vgm" "$patches" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
v = bytearray(0x40)
v[0:4] = b"Vgm "
struct.pack_into("<I", v, 0x08, 0x150)
struct.pack_into("<I", v, 0x2C, 7670454)
struct.pack_into("<I", v, 0x34, 0x0C)
for i in range(count):
    regs = {0x30: i % 16, 0x40: (i // 16) % 128, 0x50: 31 - i // 2048, 0x60: 0x05, 0x70: 0x02, 0x80: 0x47}
    for r, val in regs.items():
        v += bytes([0x52, r, val])                      # slot 0 (a modulator of alg 4)
        v += bytes([0x52, r + 8, 0x11 if r != 0x40 else 0])  # slot 2: a carrier at full level
        v += bytes([0x52, r + 4, 0x21 if r != 0x40 else 0x30])
        v += bytes([0x52, r + 12, 0x31 if r != 0x40 else 0])
    v += bytes([0x52, 0xB0, 0x24, 0x52, 0xB4, 0xC0, 0x52, 0x28, 0xF0, 0x61, 0x10, 0x00, 0x52, 0x28, 0x00])
v += bytes([0x66])
struct.pack_into("<I", v, 0x04, len(v) - 4)
open(path, "wb").write(bytes(v))
PY
"$cli" -q --formats vgi,tfi,dmp,opni --out-dir "$scratch/in" "$scratch/log/song.vgm" >/dev/null 2>&1 || true
files=$(find "$scratch/in" -type f | wc -l)
echo "$files instrument files of the tool's writers; $(nproc) cores"
"$cli" --dry-run -q "$scratch/in" >/dev/null 2>&1 || true  # warm the cache
for ((i = 0; i < runs; ++i)); do
  TIMEFORMAT='%3R %3U %3S'
  { time "$cli" --dry-run -q "$scratch/in" >/dev/null 2>&1 || true; } 2>>"$scratch/t"
done
sort -g -k1,1 "$scratch/t" | awk '{ w[NR] = $1 } END { m = int((NR + 1) / 2); printf "read %d files: wall %7.3f s", 0, w[m] }' |
  sed "s/read 0 files/read $files files/"
sort -g -k2,2 "$scratch/t" | awk '{ u[NR] = $2 } END { printf "   user %7.3f s", u[int((NR + 1) / 2)] }'
sort -g -k3,3 "$scratch/t" | awk '{ s[NR] = $3 } END { printf "   sys %7.3f s   (goal: under 2 s)\n", s[int((NR + 1) / 2)] }'
