#!/usr/bin/env bash
# Renders the hicolor PNG icons from src/res/icons/vardolin.svg (rsvg-convert,
# Debian's librsvg2-bin). The PNGs are kept in the repository, so a build
# needs no renderer; run this after changing the SVG and commit the result.
set -euo pipefail
icons=$(cd "$(dirname "$0")/../src/res/icons" && pwd)
for size in 16 22 24 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$icons/vardolin.svg" -o "$icons/hicolor/vardolin-$size.png"
done
