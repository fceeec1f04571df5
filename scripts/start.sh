#!/usr/bin/env bash
# Installs what is missing, builds, and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build_dir=${KX_BUILD_DIR:-build}
if [ -x "$build_dir/src/editor/app/editor" ]; then
  exec "$build_dir/src/editor/app/editor" "$@"
fi
# Until the editor exists, show the usage of the command-line tools that are built.
for tool in src/tools/drellic/drellic src/tools/quorvane/quorvane; do
  if [ -x "$build_dir/$tool" ]; then
    echo "== $tool"
    "$build_dir/$tool" || true
  fi
done
