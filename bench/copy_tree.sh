#!/usr/bin/env bash
# Builds the copy benchmark without sanitizers and runs it: the file services
# against cp -p for 2,000 and 10,000 files of 1-64 KB (or the counts given).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DZORVA_BENCH=ON -DZORVA_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target bench_copy_tree >/dev/null
"$build/bench/bench_copy_tree" "$@"
