#!/usr/bin/env bash
# Runs a test with a temporary folder of its own as TMPDIR, open to every user as /tmp is, and fails when the
# test leaves anything in it but the runtime folder Qt makes there where XDG_RUNTIME_DIR is unset: a test
# removes what it makes.
# Usage: tests/tool/leaves_nothing.sh COMMAND [ARGUMENT...]
set -uo pipefail
own=$(mktemp -d) || exit 1
trap 'rm -rf "$own"' EXIT
chmod 1777 "$own"
TMPDIR=$own "$@"
status=$?
left=$(cd "$own" && find . -mindepth 1 -maxdepth 1 ! -name 'runtime-*' -printf '%P ')
if [ -n "$left" ]; then
    echo "FAIL the test left in its temporary folder: $left"
    exit 1
fi
exit "$status"
