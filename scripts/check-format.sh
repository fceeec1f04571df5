#!/usr/bin/env bash
# Checks that the C++ lines changed since a base commit follow .clang-format.
#
#   scripts/check-format.sh [base]        base: a commit, default the merge base with main
#   scripts/check-format.sh --all         every C++ file of the tree, whole (CI runs this)
#
# Prints what clang-format would change and exits 1 when anything would; the fix is
# `git clang-format <base>` (or `clang-format -i` on the files --all names).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

if [ "${1:-}" = "--all" ]; then
  # Every file, on every core; prints the files that differ. Starting clang-format costs more
  # than formatting a file, so each run takes a batch of files; only a batch that fails is
  # checked again file by file, for the names.
  bad=$(git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 50 sh -c '
    clang-format --dry-run --Werror "$@" >/dev/null 2>&1 && exit 0
    for f; do clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"; done' _)
  if [ -n "$bad" ]; then
    echo "$bad"
    echo "check-format: the files above differ from .clang-format; clang-format -i fixes them" >&2
    exit 1
  fi
  echo "check-format: every C++ file follows .clang-format"
  exit 0
fi

base=${1:-$(git merge-base HEAD main 2>/dev/null || echo HEAD)}
# Committed and uncommitted changes since base; new files count as changed throughout.
out=$(git clang-format --diff --extensions cpp,h "$base" -- 2>&1) || true
case "$out" in
  *"no modified files to format"*|*"clang-format did not modify any files"*|"")
    echo "check-format: the C++ lines changed since $(git rev-parse --short "$base") follow .clang-format"
    exit 0 ;;
esac
echo "$out"
echo "check-format: run 'git clang-format $base' to apply the changes above" >&2
exit 1
