#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests or runs with.
# Idempotent: packages already present are skipped, and nothing is fetched when all are there.
# Asking dpkg about every package takes seconds, so a successful check leaves a stamp (the hash of
# the package list and the time dpkg's database last changed) in the build folder, and the next run
# with the same list and an unchanged database trusts it. A fresh checkout or machine has no stamp
# and checks. $KX_DEPS_STAMP names another stamp file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stamp=${KX_DEPS_STAMP:-$root/${KX_BUILD_DIR:-build}/install-deps.stamp}

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  # libraries
  libsdl2-dev libsdl2-image-dev libglew-dev libassimp-dev libsigc++-2.0-dev
  libvorbis-dev liblua5.2-dev libimgui-dev libfmt-dev nlohmann-json3-dev
  libxxhash-dev zlib1g-dev libminizip-dev libfast-float-dev librsvg2-dev liblz4-dev
  # checks of SVG documents before they are rasterised (the SVG library's own XML parser)
  libxml2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libgl1-mesa-dri mesa-utils zip gzip python3 clang-format
  # native file dialogs and the UI font
  zenity fonts-dejavu-core
  # checks of UI fonts; generator of the 3D label font (scripts/generate/make-scene-assets.sh)
  libfreetype-dev
)

dpkg_status=/var/lib/dpkg/status
state() {
  { printf '%s\n' "${packages[@]}"; stat -c '%Y' "$dpkg_status" 2>/dev/null || echo none; } | sha256sum | cut -d' ' -f1
}
if [ -f "$stamp" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$(state)" ]; then
  echo "install-deps: all ${#packages[@]} packages present (nothing changed since the last check)"
  exit 0
fi
write_stamp() {
  mkdir -p "$(dirname "$stamp")" 2>/dev/null && state >"$stamp.tmp.$$" 2>/dev/null && mv -f "$stamp.tmp.$$" "$stamp" ||
    rm -f "$stamp.tmp.$$"
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  write_stamp
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run this script as root to install them" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
write_stamp
