#!/usr/bin/env bash
# Installs what is missing, builds the installed programs (the target "programs": editor, quorvane,
# drellic) and what they need, so that `cmake --install build` finds them all (the tests and
# benchmarks are built by scripts/test.sh), and starts the editor with the given arguments. The editor itself says so in
# one line when there is no display to open its window on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
KX_BUILD_TARGETS=programs scripts/build.sh
build_dir=${KX_BUILD_DIR:-build}
exec "$build_dir/src/editor/app/editor" "$@"
