#!/usr/bin/env bash
# Checks the set-up scripts as a newcomer runs them. scripts/start.sh builds every program that
# "cmake --install" installs, so the install that follows it finds them all; and
# scripts/install-deps.sh asks dpkg about its packages only when its list or dpkg's database changed
# since its last successful check. Run by ctest; argument: the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "check-start: $*" >&2; exit 1; }

# The programs the install puts in bin (of the whole build, as ctest runs after it).
cmake --install "$build_dir" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || fail "cmake --install failed: $(tail -c 600 "$tmp/install.log")"
installed=$(sed -n 's|.*Installing: .*/bin/\([^/]*\)$|\1|p' "$tmp/install.log" | sort -u)
[ -n "$installed" ] || fail "the install names no program: $(head -c 600 "$tmp/install.log")"

# What start.sh builds: the targets it hands to build.sh, and what those stand for in the build.
targets=$(sed -n 's/^KX_BUILD_TARGETS=\([^ ]*\) scripts\/build.sh$/\1/p' "$root/scripts/start.sh" | tr -d '"')
[ -n "$targets" ] || fail "scripts/start.sh names no targets for scripts/build.sh"
built=""
for t in $targets; do
  built+=$(ninja -C "$build_dir" -t query "$t" 2>/dev/null | sed -n 's/^    //p')$'\n'
done
for program in $installed; do
  grep -q "\(^\|/\)$program\$" <<<"$built" ||
    fail "scripts/start.sh (targets: $targets) does not build $program, which cmake --install installs"
done

# install-deps: a fake dpkg-query counts the questions and answers as the real one would.
mkdir -p "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<FAKE
#!/bin/sh
echo asked >>"$tmp/asked"
exec /usr/bin/dpkg-query "\$@"
FAKE
chmod +x "$tmp/bin/dpkg-query"
asked() { [ -f "$tmp/asked" ] && wc -l <"$tmp/asked" || echo 0; }
run_deps() { rm -f "$tmp/asked"; PATH="$tmp/bin:$PATH" KX_DEPS_STAMP="$tmp/stamp" "$root/scripts/install-deps.sh" >"$tmp/deps.out" 2>&1 ||
  fail "install-deps failed: $(cat "$tmp/deps.out")"; }
run_deps
[ "$(asked)" -gt 10 ] || fail "the first run asked dpkg about $(asked) packages"
[ -s "$tmp/stamp" ] || fail "a successful check left no stamp"
run_deps
[ "$(asked)" -eq 0 ] || fail "an unchanged list and database were checked again ($(asked) questions)"
# A stamp of another list or another state of the database is not trusted.
echo 0000 >"$tmp/stamp"
run_deps
[ "$(asked)" -gt 10 ] || fail "a stale stamp was trusted"
echo "check-start: ok"
