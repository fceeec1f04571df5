#!/usr/bin/env bash
# Installs what is missing, builds the editor and what it needs (the tests and benchmarks are built
# by scripts/test.sh), and starts it with the given arguments. The editor itself says so in one
# line when there is no display to open its window on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
KX_BUILD_TARGETS=editor scripts/build.sh
build_dir=${KX_BUILD_DIR:-build}
exec "$build_dir/src/editor/app/editor" "$@"
