#!/usr/bin/env bash
# The program is built hardened: position independent, relocations read-only and bound at start (full
# RELRO), and stack canaries in its functions.
set -u
program=$1
failures=0
check() { # description, command
    if eval "$2" >/dev/null; then echo "ok: $1"; else echo "missing: $1" >&2; failures=$((failures + 1)); fi
}
check "position independent" "readelf -hW '$program' | grep -q 'Type:.*DYN'"
check "read-only relocations" "readelf -lW '$program' | grep -q GNU_RELRO"
check "bound at start" "readelf -dW '$program' | grep -q BIND_NOW"
check "stack canaries" "readelf -sW --dyn-syms '$program' | grep -q __stack_chk_fail"
exit $((failures > 0))
