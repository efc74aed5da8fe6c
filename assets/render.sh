#!/bin/sh
# Renders the pictures the program and its package use from their vector sources:
#   logo.svg                 -> logo.png (1076 x 544, the window's background picture; transparent
#                               where the controls lie, so the window colour shows there)
#   icon.svg, icon-small.svg -> cadelle.ico (16, 24, 32, 48, 64, 128, 256 px, the window icon)
#                            -> hicolor/<size>x<size>/apps/korvel-updater.png (desktop icon theme)
# The 16 px images come from icon-small.svg, the mark fitted to the pixel grid; every other size
# from icon.svg, which is also the scalable icon.
# Needs rsvg-convert and ImageMagick's convert (Debian: apt-get install librsvg2-bin imagemagick).
set -eu

cd "$(dirname "$0")"

for tool in rsvg-convert convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "render.sh: $tool not found; on Debian install librsvg2-bin and imagemagick" >&2
    exit 1
  fi
done

sizes="16 24 32 48 64 128 256"

icon_source() {
  if [ "$1" -eq 16 ]; then echo icon-small.svg; else echo icon.svg; fi
}

rsvg-convert --width 1076 --height 544 --format png logo.svg --output logo.png

ico_parts=""
for size in $sizes; do
  dir="hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" --format png "$(icon_source "$size")" \
    --output "$dir/korvel-updater.png"
  ico_parts="$ico_parts $dir/korvel-updater.png"
done

# One entry per rendered size, 32-bit colour with alpha; ImageMagick stores the 256 px entry as
# PNG inside the .ico, as icon readers expect, and the smaller ones as bitmaps.
# shellcheck disable=SC2086  # the list of part files is meant to split into words
convert $ico_parts cadelle.ico

echo "rendered logo.png, cadelle.ico and hicolor/*/apps/korvel-updater.png"
