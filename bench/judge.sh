#!/usr/bin/env bash
# The judge: every master's --wav note over ../shared/corpus and
# ../shared/corpus-opl, compared with the same note log played by MAME's
# vgmplay machine (Debian's `mame`, whose chip cores are ymfm's). Prints per
# family (drums apart) the notes judged, the share within the per-note
# limits and the median and 90th percentile of each measure (pitch, steady
# spectrum, envelope, onset; bench/judge.py says how each is taken).
#
#   bench/judge.sh [-n N] [-j JOBS] [--cache DIR] [--list FILE] [--keep DIR] [--alone] [--cached-only]
#                  [release-build-dir]
#
#   -n N         judge at most N notes per family (drums apart), the same
#                ones run after run (default: all)
#   -j JOBS      MAME renders at once (default: the number of cores)
#   --cache DIR  where MAME's renders are kept, by the note log's hash
#                (default: ${XDG_CACHE_HOME:-~/.cache}/tonecap-judge); a
#                cached note costs nothing
#   --list FILE  also write one line per note (its measures) as TSV
#   --keep DIR   keep Tonecap's notes, their logs and the run reports in DIR
#   --cached-only  judge only the notes whose MAME render is cached
#   --alone      one MAME run per note log (about 2 s of CPU each, its
#                start-up); by default the notes of one chip are played one
#                after another, up to 40 in a log, with a rest between them
#                that leaves the chip as a fresh one for the next (notes that
#                use an LFO the rest cannot stop are played alone anyway)
#
# Not part of `make bench` (it needs `mame`, a large package the project
# does not use otherwise). It installs nothing: it needs the release build
# (make build), mame (apt-get install mame: /usr/games/mame) and Debian's
# python3-numpy and python3-scipy, and says what is missing. The ROM files
# vgmplay wants are made in a scratch folder: ym2413_instruments.bin from
# the project's own YM2413 table (tonecap-opll-rom), the ADPCM ROMs of the
# YM2608 and the YMW258 zero-filled (the notes do not use them).
set -euo pipefail

notes='' jobs=$(nproc 2>/dev/null || echo 1) cache=${XDG_CACHE_HOME:-$HOME/.cache}/tonecap-judge list='' keep=''
alone='' cached=''
while (($#)); do
  case $1 in
    -n) notes=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --list) list=$(realpath -m "$2"); shift 2 ;;
    --keep) keep=$(realpath -m "$2"); shift 2 ;;
    --alone) alone=1; shift ;;
    --cached-only) cached=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "judge: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done

source "$(dirname "${BASH_SOURCE[0]}")/corpus-setup.sh"
opl=$corpus/../corpus-opl
[[ -d $opl ]] || { echo "judge: no OPL corpus at $opl" >&2; exit 1; }
opl=$(cd "$opl" && pwd)
rom_tool=$release/bench/tonecap-opll-rom
[[ -x $cli && -x $release/cli/tonecap-render && -x $rom_tool ]] ||
  { echo "judge: no $cli, tonecap-render or $rom_tool (make build)" >&2; exit 1; }
mame=$(command -v mame || true)
[[ -n $mame ]] || [[ ! -x /usr/games/mame ]] || mame=/usr/games/mame
[[ -n $mame ]] || { echo "judge: needs MAME (as root: apt-get install mame)" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c 'import numpy, scipy' 2>/dev/null ||
  { echo "judge: needs Debian's numpy and scipy (as root: apt-get install python3-numpy python3-scipy)" >&2; exit 1; }

work=$(mktemp -d /tmp/tonecap-judge.XXXXXX)
trap 'rm -rf "$work"' EXIT
out=${keep:-$work}
mkdir -p "$out"
"$rom_tool" "$work/ym2413_instruments.bin"

# AdLib songs find their companion files (standard.bnk, insts.dat, ...) by
# their own names beside them; the OPL corpus keeps its files flat, named
# <path with / as __>, so each folder is laid out again under the original
# names, as links.
while IFS= read -r -d '' f; do
  rel=${f#$opl/}
  dir=$(dirname "$rel")
  base=$(basename "$rel")
  orig=${base##*__}
  mkdir -p "$work/opl/$dir"
  [[ -e $work/opl/$dir/$orig ]] && orig=$base
  ln -s "$f" "$work/opl/$dir/$orig"
done < <(find "$opl" -type f -print0 | sort -z)

runs=()
for name in corpus corpus-opl; do
  src=$corpus
  [[ $name == corpus-opl ]] && src=$work/opl
  status=0
  "$cli" -r --chips all --dual --dry-run --quiet --report "$out/$name.json" --wav "$out/$name" --wav-logs \
    "$src" 2>"$out/$name.err" || status=$?
  if ((status > 1)) || [[ ! -f $out/$name.json ]]; then
    echo "judge: tonecap-cli failed on $src (status $status)" >&2
    cat "$out/$name.err" >&2
    exit 1
  fi
  runs+=("$out/$name.json:$out/$name")
done

args=(--mame "$mame" --opll-rom "$work/ym2413_instruments.bin" --cache "$cache" --jobs "$jobs")
[[ -n $notes ]] && args+=(--notes "$notes")
[[ -n $list ]] && args+=(--list "$list")
[[ -n $alone ]] && args+=(--alone)
[[ -n $cached ]] && args+=(--cached-only)
"$python" "$root/bench/judge.py" "${args[@]}" "${runs[@]}"
