#!/usr/bin/env bash
# Every tracked C++ source is formatted as .clang-format says.
set -euo pipefail
cd "$1"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "every source is formatted"
