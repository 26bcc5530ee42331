# Sourced by the corpus benchmarks: sets root (the project), release (the
# release build folder, $1 or build/release), cli (its tonecap-cli) and
# corpus (../shared/corpus beside the project, or beside the main checkout
# when the project is a linked worktree), and stops with a message when the
# corpus is missing.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release=${1:-$root/build/release}
release=$(cd "$release" && pwd)
cli=$release/cli/tonecap-cli
corpus=$root/../shared/corpus
if [[ ! -d $corpus ]] && common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  corpus=$common/../../shared/corpus  # a linked worktree: beside the main checkout
fi
corpus=$(cd "$corpus" 2>/dev/null && pwd) || { echo "no corpus at $corpus" >&2; exit 1; }
