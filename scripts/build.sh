#!/usr/bin/env bash
# Configures (once, or again when given cmake options) and builds into build/ (or $KX_BUILD_DIR) with Ninja: everything, or only the
# targets named in $KX_BUILD_TARGETS (separated by blanks) and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${KX_BUILD_DIR:-build}
if [ ! -f "$build_dir/build.ninja" ] || [ $# -gt 0 ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
targets=()
for t in ${KX_BUILD_TARGETS:-}; do
  targets+=(--target "$t")
done
cmake --build "$build_dir" -j "${KX_JOBS:-$(nproc)}" "${targets[@]}"
