#!/usr/bin/env bash
# The corpus packed: each top-level folder of ../shared/corpus becomes one
# ZIP (deflated, every file of the folder, its sub-folders kept as paths in
# the pack, members in the order the folder walk lists them), in a scratch
# folder under /tmp. Then:
#   - checks that a run over the packs finds the same instruments and masters
#     as a run over the unpacked folders (`--chips all --dual --dry-run
#     --report`: the reports must be equal once the packs' paths are mapped
#     back to the folders');
#   - times `tonecap-cli --dry-run -q` over the packs and over the folders,
#     alternately, RUNS times each (default 11), and prints the medians of
#     wall and CPU (user + system) time side by side and their ratio;
#   - times, in the same turns, the folders copied with every .vgm gzipped at
#     the packs' level (as .vgm.gz): the inflating a packed run cannot avoid,
#     done by the tool itself with no pack reading at all, the floor the
#     packs are measured against (goal: packs <= 1.3 times the gzipped
#     folders, wall and CPU).
#
#   bench/corpus-packs.sh [release-build-dir]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/corpus-setup.sh"
runs=${RUNS:-11}
[[ -x $cli ]] || { echo "no $cli (build it with: make build)" >&2; exit 1; }
[[ -x $release/cli/tonecap-unpack ]] || { echo "no tonecap-unpack beside $cli" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tonecap-packs.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mapfile -t folders < <(find "$corpus" -mindepth 1 -maxdepth 1 -type d | sort)

# The unpacked run, whose file list gives the walk order of the members.
(cd "$scratch" && "$cli" -r --chips all --dual --dry-run -q --report folders.json "${folders[@]}" >/dev/null 2>&1) || true

python3 - "$corpus" "$scratch" "$scratch/folders.json" <<'EOF'
import json, os, sys, zipfile
corpus, scratch, report = sys.argv[1:4]
walked = json.load(open(report))["files"]
os.makedirs(os.path.join(scratch, "packs"))
for top in sorted(os.listdir(corpus)):
    folder = os.path.join(corpus, top)
    if not os.path.isdir(folder):
        continue
    # Logs in walk order first, then every other file (passed over by the run).
    prefix = folder + "/"
    order = [p[len(prefix):] for p in walked if p.startswith(prefix)]
    rest = []
    for d, _, names in os.walk(folder):
        for n in sorted(names):
            rel = os.path.relpath(os.path.join(d, n), folder)
            if rel not in order:
                rest.append(rel)
    with zipfile.ZipFile(os.path.join(scratch, "packs", top + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for rel in order + sorted(rest):
            z.write(os.path.join(folder, rel), rel)
EOF
packs=()
for f in "${folders[@]}"; do packs+=("$scratch/packs/$(basename "$f").zip"); done

(cd "$scratch" && "$cli" --chips all --dual --dry-run -q --report packs.json "${packs[@]}" >/dev/null 2>&1) || true

python3 - "$corpus" "$scratch" <<'EOF'
import json, sys
corpus, scratch = sys.argv[1:3]
a = json.load(open(scratch + "/folders.json"))
b = json.load(open(scratch + "/packs.json"))
def unpack(path):
    return path.replace(scratch + "/packs/", corpus + "/", 1).replace(".zip/", "/", 1)
for m in b["masters"]:
    m["source"] = unpack(m["source"])
    m.pop("base_path", None)
for m in a["masters"]:
    m.pop("base_path", None)
b["files"] = [unpack(p) for p in b["files"]]
same = True
for key in ("files", "instruments", "masters", "summary"):
    if a[key] != b[key]:
        same = False
        print(f"packs: the {key} differ from the unpacked corpus's")
print(f"packs: {len(a['files'])} files, {len(a['instruments'])} instruments, {len(a['masters'])} masters unpacked; "
      f"{len(b['files'])} files, {len(b['instruments'])} instruments, {len(b['masters'])} masters packed: "
      + ("the same" if same else "NOT the same"))
sys.exit(0 if same else 1)
EOF

measure() {  # measure FILE CMD...: appends "wall cpu" of one run
  local out=$1; shift
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" >/dev/null 2>&1 || true; } 2>"$scratch/t"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$scratch/t" >>"$out"
}
median() { sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { printf "%.3f", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

"$cli" --dry-run -q -r "${folders[@]}" >/dev/null 2>&1 || true
"$cli" --dry-run -q "${packs[@]}" >/dev/null 2>&1 || true
# The floor: the folders with each .vgm deflated as the packs hold it.
gzipped=()
for f in "${folders[@]}"; do
  cp -r "$f" "$scratch/gz-$(basename "$f")"
  gzipped+=("$scratch/gz-$(basename "$f")")
done
find "${gzipped[@]}" -type f -iname '*.vgm' -exec gzip -6 -n -f {} +
"$cli" --dry-run -q -r "${gzipped[@]}" >/dev/null 2>&1 || true
for ((i = 0; i < runs; ++i)); do
  measure "$scratch/packed" "$cli" --dry-run -q "${packs[@]}"
  measure "$scratch/folders" "$cli" --dry-run -q -r "${folders[@]}"
  measure "$scratch/gzipped" "$cli" --dry-run -q -r "${gzipped[@]}"
done
pw=$(median "$scratch/packed" 1); pc=$(median "$scratch/packed" 2)
fw=$(median "$scratch/folders" 1); fc=$(median "$scratch/folders" 2)
echo "corpus in ${#packs[@]} ZIP packs ($(cat "${packs[@]}" | wc -c) bytes); medians of $runs runs, $(nproc) cores"
printf '%-40s %8s %8s\n' "" "wall s" "CPU s"
printf '%-40s %8s %8s\n' "tonecap-cli --dry-run -q PACKS" "$pw" "$pc"
printf '%-40s %8s %8s\n' "tonecap-cli --dry-run -q -r FOLDERS" "$fw" "$fc"
printf '%-40s %8s %8s\n' "ratio packs / folders" "$(ratio "$pw" "$fw")" "$(ratio "$pc" "$fc")"
gw=$(median "$scratch/gzipped" 1); gc=$(median "$scratch/gzipped" 2)
printf '%-40s %8s %8s\n' "tonecap-cli --dry-run -q -r GZIPPED" "$gw" "$gc"
printf '%-40s %8s %8s   (the floor: inflating alone)\n' "ratio gzipped folders / folders" "$(ratio "$gw" "$fw")" "$(ratio "$gc" "$fc")"
printf '%-40s %8s %8s   (goal: <= 1.30 both)\n' "ratio packs / gzipped folders" "$(ratio "$pw" "$gw")" "$(ratio "$pc" "$gc")"
