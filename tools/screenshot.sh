#!/usr/bin/env bash
# Runs the program's windows under Xvfb in a scratch working folder and saves a picture of each.
# Usage: tools/screenshot.sh BUILD_FOLDER OUTPUT_FOLDER [DATA_FOLDER whose files are copied in first]
set -euo pipefail
tool=$(realpath "$1/korvanta_screenshots")
output=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then cp -r "$3"/. "$work"/; fi
cd "$work"
xvfb-run -a -s "-screen 0 1024x768x24" "$tool" "$output"
ls "$output"
