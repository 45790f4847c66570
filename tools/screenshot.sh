#!/usr/bin/env bash
# Runs the program's windows under Xvfb in a scratch working folder and saves a picture of each: at the
# laid-out size, enlarged to 1200 x 800, at twice the scale, under GTK's Adwaita and Adwaita:dark themes and
# with a high-contrast palette (in OUTPUT_FOLDER/1200x800, /scale2, /adwaita, /adwaita-dark, /high-contrast).
# Usage: tools/screenshot.sh BUILD_FOLDER OUTPUT_FOLDER [DATA_FOLDER whose files are copied in first]
set -euo pipefail
tool=$(realpath "$1/korvanta_screenshots")
output=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then cp -r "$3"/. "$work"/; fi
cd "$work"
shoot() { xvfb-run -a -s "-screen 0 2600x1800x24" "$@"; }
shoot "$tool" "$output"
shoot "$tool" "$output/1200x800" 1200x800
QT_SCALE_FACTOR=2 shoot "$tool" "$output/scale2"
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita shoot "$tool" "$output/adwaita"
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark shoot "$tool" "$output/adwaita-dark"
shoot "$tool" "$output/high-contrast" --palette=high-contrast
ls -R "$output"
