#!/usr/bin/env bash
# Makes the example pictures of the README with the nerilune command itself
# (320x180 each: a 1280x720 layer at quarter resolution, so they show what a
# 720p frame looks like). Run from anywhere: ./docs/make_pictures.sh
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
n() { "${NERILUNE:-./scripts/nerilune}" render --size 1280x720 --resolution quarter --quiet "$@"; }

n -o docs/full_pattern.png
n -o docs/lines_only.png --set "Output=Lines Only" --set "Line Color=#FFD080" --set "Line Width=8"
n -o docs/height_map.png --set "Output=Height Map" --set "Pattern Size=250"
n -o docs/seed_7.png --set "Random Seed=7" --set "Rotation=30" --set "Cell Color=#1E5AA8" \
  --set "Bubble Amount=100" --set "Wave Amount=250"
# Three frames of a 24-frame loop (frames 0, 8 and 16): one turn of the
# evolution at speed 4 takes 10 / 4 = 2.5 seconds.
n -o docs/loop_##.png --loop 24 --frames 0-16 --set "Evolution Speed=4" --set "Wave Amount=300"
rm -f docs/loop_0[1-79].png docs/loop_1[0-57].png
# The same look, but only a region of it: 160x90 pixels from (80,45).
n -o docs/region.png --region 80,45,160,90 --set "Random Seed=7" --set "Rotation=30" \
  --set "Cell Color=#1E5AA8" --set "Bubble Amount=100" --set "Wave Amount=250"
# A texture tile of a 640x640 layer at quarter resolution: repeated 2 x 2,
# and its normal map.
t() { "${NERILUNE:-./scripts/nerilune}" render --size 640x640 --resolution quarter --tile --quiet \
  --set "Pattern Size=120" "$@"; }
t -o docs/tile_2x2.png --preview-tiles 2x2
t -o docs/normal_map.png --map normal
ls -l docs/*.png
