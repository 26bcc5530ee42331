#!/usr/bin/env bash
# The memory bound on unpacking, over crafted files: the peak memory (max
# RSS), wall time and exit status of `tonecap-cli --dry-run -q` on each, and
# the many-member file against `zcat` over the same bytes.
#
#   gymx-4g.gym       GYMX whose zlib body (4 MiB) unpacks to almost 4 GiB of
#                     waits after one patch, run with --max-image 16
#   gymx-junk.gym     GYMX claiming 4 GiB, its body 4.2 MB of random bytes
#   gymx-900m.gym     GYMX of 0.9 MB unpacking to 900 MB, twice, with
#                     --jobs 2 --max-image 1 (each file is within the limit)
#   members.vgz       a VGM image of 400 MB (a patch, then short waits) as
#                     10,000 gzip members
#   members-bomb.vgz  1 GB of waits as 20,000 members: past the 512 MiB limit
#
# Goals: every peak within the limit plus the file's size; members.vgz within
# 1.5 times zcat's wall time.
#
#   bench/limits.sh [release-build-dir]      (needs python3 for the files)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
cli=$release/cli/tonecap-cli
runs=${RUNS:-3}
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (Debian package: time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "needs python3 to make the files" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonecap-limits.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" <<'EOF'
import os, struct, sys, zlib

out = sys.argv[1]
# One YM2612 patch on channel 1 and its key-on, as GYM and as VGM commands.
regs = [(0x30 + 0x10 * r + 4 * s, 0x11 * (r + 1) + s) for r in range(7) for s in range(4)]
regs += [(0xB0, 0x32), (0xB4, 0xC0), (0x28, 0xF0)]
gym_patch = b"".join(bytes([1, a, d]) for a, d in regs)
vgm_patch = b"".join(bytes([0x52, a, d]) for a, d in regs)

def zlib_of(head, fill, total):
    z = zlib.compressobj(9)
    parts = [z.compress(head)]
    left = total - len(head)
    chunk = bytes([fill]) * (1 << 20)
    while left > 0:
        n = min(left, len(chunk))
        parts.append(z.compress(chunk[:n]))
        left -= n
    parts.append(z.flush())
    return b"".join(parts)

def gymx(body, claim):
    h = bytearray(428)
    h[0:4] = b"GYMX"
    struct.pack_into("<I", h, 0x1A8, claim)
    return bytes(h) + body

size = 0xFFFF0000
with open(os.path.join(out, "gymx-4g.gym"), "wb") as f:
    f.write(gymx(zlib_of(gym_patch, 0x00, size), size))
with open(os.path.join(out, "gymx-junk.gym"), "wb") as f:
    f.write(gymx(os.urandom(4200000), 0xFFFFFFFF))
size = 900000000
with open(os.path.join(out, "gymx-900m.gym"), "wb") as f:
    f.write(gymx(zlib_of(gym_patch, 0x00, size), size))

def member(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = z.compress(data) + z.flush()
    return (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03" + body +
            struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF))

def members(path, count, each):
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x171)
    struct.pack_into("<I", header, 0x2C, 7670454)
    struct.pack_into("<I", header, 0x34, 0xCC)
    total = len(header) + len(vgm_patch) + count * each
    struct.pack_into("<I", header, 0x04, total - 4)
    wait = member(b"\x7f" * each)  # 16-sample waits; every member alike: made once
    with open(path, "wb") as f:
        f.write(member(bytes(header) + vgm_patch))
        for _ in range(count):
            f.write(wait)

members(os.path.join(out, "members.vgz"), 10000, 40000)
members(os.path.join(out, "members-bomb.vgz"), 20000, 50000)
EOF
cp "$scratch/gymx-900m.gym" "$scratch/gymx-900m-copy.gym"

# One run: "wall seconds, peak KiB, exit status".
one() {
  local status=0
  /usr/bin/time -f '%e %M' -o "$scratch/t" "$@" >/dev/null 2>"$scratch/err" || status=$?
  echo "$(tail -1 "$scratch/t") $status"
}
# The median wall time and the largest peak of RUNS runs.
measure() {
  local name=$1; shift
  for ((i = 0; i < runs; ++i)); do one "$@"; done >"$scratch/runs"
  local wall peak status
  wall=$(sort -g -k1,1 "$scratch/runs" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  peak=$(sort -g -k2,2 "$scratch/runs" | tail -1 | awk '{ print $2 }')
  status=$(tail -1 "$scratch/runs" | awk '{ print $3 }')
  printf '%-34s wall %7.2f s   peak %8.1f MiB   exit %s   %s\n' "$name" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
    "$status" "$(head -c 100 "$scratch/err" | tr '\n' ' ')"
}

ls -l "$scratch" | awk 'NR > 1 { printf "%-22s %10d bytes\n", $9, $5 }'
measure "gymx-4g.gym --max-image 16" "$cli" --dry-run -q --max-image 16 "$scratch/gymx-4g.gym"
measure "gymx-junk.gym" "$cli" --dry-run -q "$scratch/gymx-junk.gym"
measure "2 x gymx-900m --jobs 2 --max-image 1" "$cli" --dry-run -q --jobs 2 --max-image 1 "$scratch/gymx-900m.gym" \
  "$scratch/gymx-900m-copy.gym"
measure "members.vgz" "$cli" --dry-run -q "$scratch/members.vgz"
measure "zcat members.vgz" zcat "$scratch/members.vgz"
measure "members-bomb.vgz" "$cli" --dry-run -q "$scratch/members-bomb.vgz"
