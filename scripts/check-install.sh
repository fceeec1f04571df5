#!/usr/bin/env bash
# Installs a build into a temporary prefix and runs the installed programs from another folder:
# they find the data installed beside them. Then, with the data taken away, each program that reads
# game data says in one line where it looked and exits 1. Run by ctest; argument: the build folder.
set -euo pipefail
build_dir=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build_dir" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
for program in editor quorvane drellic; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not in $prefix/bin"
done
for file in shaders/opengl/grid.frag lang/core/en.json models/ships/kestrel/kestrel.model; do
  [ -f "$prefix/share/kestrix/data/$file" ] || fail "$file is not in $prefix/share/kestrix/data"
done

mkdir -p "$tmp/elsewhere" "$tmp/home"
cd "$tmp/elsewhere"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home KESTRIX_NO_MESSAGEBOX=1
unset KESTRIX_LOCAL_DATA_ONLY

# The installed programs at work in a folder without data.
"$prefix/bin/editor" --dump 5 5 0 0 "--output=$tmp/dump.json" >"$tmp/out" 2>"$tmp/err" ||
  { cat "$tmp/out" "$tmp/err" >&2; fail "editor --dump failed"; }
grep -q '"bodies"' "$tmp/dump.json" || fail "the dump holds no bodies"
"$prefix/bin/quorvane" -c kestrel >"$tmp/out" 2>"$tmp/err" || { cat "$tmp/out" "$tmp/err" >&2; fail "quorvane -c kestrel failed"; }
[ -s "$tmp/home/kestrix/binarymodels/models/ships/kestrel/kestrel.sgm" ] || fail "quorvane wrote no kestrel.sgm"
status=0
"$prefix/bin/drellic" >"$tmp/out" 2>&1 || status=$?
grep -q "drellic" "$tmp/out" || fail "drellic printed no usage"
[ "$status" -ne 0 ] || fail "drellic without arguments succeeded"

# Without the data: one line naming the places looked at, and status 1.
mv "$prefix/share/kestrix/data" "$tmp/data-away"
expect_one_line() { # what, expected text, command...
  local what=$1 expected=$2
  shift 2
  status=0
  "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq 1 ] || fail "$what: status $status, not 1"
  [ ! -s "$tmp/out" ] || fail "$what wrote to standard output: $(head -c 300 "$tmp/out")"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "$what: not one line: $(head -c 600 "$tmp/err")"
  grep -qF "$expected" "$tmp/err" || fail "$what: \"$expected\" not in: $(cat "$tmp/err")"
}
for program in editor quorvane; do
  args=()
  [ "$program" = quorvane ] && args=(-c kestrel)
  expect_one_line "$program, local data only" "$program: no data folder found (looked for $tmp/elsewhere/data)" \
    env KESTRIX_LOCAL_DATA_ONLY=1 "$prefix/bin/$program" "${args[@]}"
  # Unless the machine has data at the default prefix, the installed layout is named first.
  if [ ! -d /usr/local/share/kestrix/data ]; then
    expect_one_line "$program" "no data folder found (looked for $prefix/share/kestrix/data, " "$prefix/bin/$program" "${args[@]}"
    grep -qF " and $tmp/elsewhere/data)" "$tmp/err" || fail "$program: the working folder's data is not named: $(cat "$tmp/err")"
  fi
done
echo "check-install: ok"
