#!/usr/bin/env bash
# Runs the benchmark programs of a release build, then the corpus walk.
#
#   bench/run.sh [release-build-dir]     (default: build/release; `make bench` passes it)
#
# The gunzip benchmark also measures the gzip files of ../shared/corpus when
# the corpus is there; the instrument readers run over a folder of 10,000
# instrument files made by the tool's writers, and over
# ../shared/corpus-banks when it is there. The --wav notes are judged against
# MAME by bench/judge.sh, run on its own (it needs the mame package and takes
# minutes on a first run). Extra Google Benchmark flags go in BENCH_FLAGS, e.g.
#   BENCH_FLAGS=--benchmark_repetitions=3 bash bench/run.sh build/release
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
corpus=$root/../shared/corpus
read -r -a flags <<<"${BENCH_FLAGS:-}"

for b in walk capture gunzip dump note; do
  if [[ ! -x $release/bench/tonecap_bench_$b ]]; then
    echo "bench: no $release/bench/tonecap_bench_$b (build it with: make build)" >&2
    exit 1
  fi
done

vgz=()
if [[ -d $corpus ]]; then
  mapfile -d '' vgz < <(find "$corpus" -type f \( -iname '*.vgm' -o -iname '*.vgz' -o -iname '*.vgm.gz' \) -print0 |
    sort -z)
fi
"$release/bench/tonecap_bench_walk" "${flags[@]}" "${vgz[@]}"
echo
"$release/bench/tonecap_bench_capture" "${flags[@]}"
echo
"$release/bench/tonecap_bench_dump" "${flags[@]}"
echo
"$release/bench/tonecap_bench_gunzip" "${flags[@]}" "${vgz[@]}"
echo
"$release/bench/tonecap_bench_note" "${flags[@]}"
echo
bash "$root/bench/instrument-files.sh" "$release"
echo
if [[ -d $root/../shared/corpus-banks ]]; then
  bash "$root/bench/corpus-banks.sh" "$release"
  echo
fi
if [[ -d $corpus ]]; then
  bash "$root/bench/corpus-walk.sh" "$release"
  echo
  bash "$root/bench/corpus-cli.sh" "$release"
  echo
  bash "$root/bench/corpus-jobs.sh" "$release"
  echo
  bash "$root/bench/corpus-packs.sh" "$release"
else
  echo "bench: no corpus at $corpus; corpus walk skipped"
fi
