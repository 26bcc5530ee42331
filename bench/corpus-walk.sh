#!/usr/bin/env bash
# Walks every VGM/VGZ file of the shared corpus in one tonecap-walk run (load,
# unpack, walk, capture, as an input run does) and sets its wall time beside
# the time gzip alone takes to unpack the same files to /dev/null (plain files
# are copied through). Each timing is the best of REPEAT runs (default 5) after
# one warm-up pass that brings the files into the page cache.
#
#   bench/corpus-walk.sh [release-build-dir]     (default: build/release)
#
# The corpus is ../shared/corpus beside the project root.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
corpus=$root/../shared/corpus
walk=$release/tools/tonecap-walk
repeat=${REPEAT:-5}

if [[ ! -x $walk ]]; then
  echo "corpus-walk: no $walk (build it with: make build)" >&2
  exit 1
fi
if [[ ! -d $corpus ]]; then
  echo "corpus-walk: no corpus at $corpus" >&2
  exit 1
fi
corpus=$(cd "$corpus" && pwd)

mapfile -d '' files < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' -o -iname '*.vgm.gz' \) -print0 |
  sort -z)
if ((${#files[@]} == 0)); then
  echo "corpus-walk: no VGM/VGZ files under $corpus" >&2
  exit 1
fi

bytes=0 gz=0
for f in "${files[@]}"; do
  bytes=$((bytes + $(stat -c %s "$f")))
  [[ $(head -c 2 "$f" | od -An -tx1 | tr -d ' \n') == 1f8b ]] && gz=$((gz + 1))
done
unpacked=$(gzip -dcf -- "${files[@]}" | wc -c)

# Wall time of one command in milliseconds, output discarded.
ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
best() {
  local b="" t i
  for ((i = 0; i < repeat; i++)); do
    t=$(ms "$@")
    if [[ -z $b ]] || ((t < b)); then b=$t; fi
  done
  echo "$b"
}

cat -- "${files[@]}" >/dev/null  # warm-up
summary=$("$walk" "${files[@]}" | tail -n 1)
instruments=${summary%% *}
walk_ms=$(best "$walk" "${files[@]}")
unpack_ms=$(best gzip -dcf -- "${files[@]}")

echo "corpus:               $corpus"
echo "files:                ${#files[@]} ($gz gzip, $((${#files[@]} - gz)) plain)"
echo "bytes:                $bytes on disk, $unpacked unpacked"
echo "instruments captured: $instruments   ($summary)"
printf 'tonecap-walk:         %d ms   (load, unpack, walk, capture; best of %d)\n' "$walk_ms" "$repeat"
printf 'gzip -dcf:            %d ms   (unpack only, to /dev/null; best of %d)\n' "$unpack_ms" "$repeat"
if ((unpack_ms > 0)); then
  awk -v w="$walk_ms" -v u="$unpack_ms" 'BEGIN { printf "walk / unpack:        %.2f\n", w / u }'
fi
