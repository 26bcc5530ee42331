#!/usr/bin/env bash
# Walks the bundled examples and prints the log.
set -euo pipefail
build="${1:-build/release}"
"$build/tools/tonecap-examples" "$build/examples"
"$build/tools/tonecap-walk" "$build/examples"/*
