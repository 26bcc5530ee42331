#!/usr/bin/env bash
# Many small files: `tonecap-cli --dry-run -q` over one folder of 20,000 VGM
# files of 160 bytes each (a patch and its key-on), with --jobs 1, 2, 32,
# 128 and 1024; the median wall, user and system seconds of RUNS runs.
# Goal: --jobs 1024 within 1.5 times --jobs 2.
#
#   bench/many-files.sh [release-build-dir]     (FILES=... JOBS="2 1024" RUNS=... to change them)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
cli=$release/cli/tonecap-cli
runs=${RUNS:-5}
count=${FILES:-20000}
read -r -a jobs <<<"${JOBS:-1 2 32 128 1024}"
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to make the files" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonecap-many.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/in"

# A version 1.50 header (data from 0x40), one patch on channel 1 whose TL
# differs from file to file, its key-on and the end.
python3 - "$scratch/in" "$count" <<'PY'
import struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    v = bytearray(0x40)
    v[0:4] = b"Vgm "
    struct.pack_into("<I", v, 0x08, 0x150)
    struct.pack_into("<I", v, 0x2C, 7670454)
    struct.pack_into("<I", v, 0x34, 0x0C)
    for r in range(7):
        for s in range(4):
            v += bytes([0x52, 0x30 + 0x10 * r + 4 * s, (i + s) % 127 if r == 1 else 0x11 * (r + 1)])
    v += bytes([0x52, 0xB0, 0x32, 0x52, 0xB4, 0xC0, 0x52, 0x28, 0xF0, 0x66])
    struct.pack_into("<I", v, 0x04, len(v) - 4)
    with open("%s/song%05d.vgm" % (folder, i), "wb") as f:
        f.write(v)
PY

echo "$count files of $(stat -c %s "$scratch/in/song00000.vgm") bytes; $(nproc) cores"
for j in "${jobs[@]}"; do
  "$cli" --dry-run -q --jobs "$j" "$scratch/in" >/dev/null 2>&1 || true  # warm the cache
  for ((i = 0; i < runs; ++i)); do
    TIMEFORMAT='%3R %3U %3S'
    { time "$cli" --dry-run -q --jobs "$j" "$scratch/in" >/dev/null 2>&1 || true; } 2>>"$scratch/t$j"
  done
  sort -g -k1,1 "$scratch/t$j" | awk -v j="$j" '{ w[NR] = $1 } END { m = int((NR + 1) / 2); printf "--jobs %-5s wall %7.3f s", j, w[m] }'
  sort -g -k2,2 "$scratch/t$j" | awk '{ u[NR] = $2 } END { printf "   user %7.3f s", u[int((NR + 1) / 2)] }'
  sort -g -k3,3 "$scratch/t$j" | awk '{ s[NR] = $3 } END { printf "   sys %7.3f s\n", s[int((NR + 1) / 2)] }'
done
