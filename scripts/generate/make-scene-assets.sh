#!/usr/bin/env bash
# Builds and runs the generator of the scene graph's data files: the 3D label font
# (data/fonts/sdf_definition.txt and data/fonts/label3d.dds, from DejaVu Sans Bold of the
# fonts-dejavu-core package) and the thruster textures (data/textures/thruster.dds and halo.dds).
# Needs g++, pkg-config and libfreetype-dev.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
font="${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

read -r -a ft_flags <<< "$(pkg-config --cflags --libs freetype2)"
g++ -std=c++20 -O2 -o "$work/GenSceneAssets" "$root/scripts/generate/scene-assets/GenSceneAssets.cpp" "${ft_flags[@]}"
mkdir -p "$root/data/fonts" "$root/data/textures"
"$work/GenSceneAssets" "$font" "$root/data"
echo "make-scene-assets: wrote data/fonts/sdf_definition.txt, data/fonts/label3d.dds, data/textures/thruster.dds, data/textures/halo.dds"
