#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Tests labelled "gl" draw through Mesa
# (OpenGL 3.2 core over GLX) inside a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
start=$(date +%s)
# Warnings fail the build here, so none creep in unnoticed.
scripts/build.sh -DKX_WARNINGS_AS_ERRORS=ON
echo "test.sh: build took $(( $(date +%s) - start ))s"
build_dir=${KX_BUILD_DIR:-build}
# Message boxes would block under a virtual display: they become log lines.
export KESTRIX_NO_MESSAGEBOX=1
cd "$build_dir"
xvfb-run -a -s '-screen 0 1600x900x24' \
  ctest --output-on-failure --timeout 300 -j "${KX_JOBS:-$(nproc)}"
