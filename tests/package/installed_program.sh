#!/usr/bin/env bash
# The package as a user gets it: unpacked into a scratch root, its menu entry and description valid, its
# launcher started from another folder with a fresh home under Xvfb, one loan saved through the window,
# the two data files in the home's data folder, none where it was started, and the companion command reading
# them; its manual pages and completion in place, and no lintian warning (when lintian is installed).
# Usage: tests/package/installed_program.sh PACKAGE.deb
set -euo pipefail
package=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg -x "$package" "$root"
echo "== files"
(cd "$root" && find . -type f | sort)

if command -v lintian >/dev/null; then
    echo "== lintian"
    lintian --fail-on warning,error "$package" || { echo "lintian found warnings or errors" >&2; exit 1; }
fi
[ -s "$root/usr/share/man/man1/korvanta-tool.1.gz" ] && [ -s "$root/usr/share/bash-completion/completions/korvanta-tool" ] ||
    { echo "no manual page or completion for korvanta-tool" >&2; exit 1; }

echo "== desktop-file-validate"
desktop-file-validate "$root/usr/share/applications/bg.korvanta.Korvanta.desktop"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$root/usr/share/metainfo/bg.korvanta.Korvanta.metainfo.xml"

launcher="$root/usr/bin/korvanta"
"$launcher" --version
"$launcher" --help | grep -q "datastr.kvt"
if env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/nohome" "$launcher" 2>/dev/null; then
    echo "started without a graphical session" >&2
    exit 1
fi
[ ! -e "$scratch/nohome" ] || { echo "made a data folder without a graphical session" >&2; exit 1; }

home="$scratch/home"
started="$scratch/started-here"
mkdir -p "$home" "$started"
cd "$started"
HOME="$home" LC_ALL=bg_BG.UTF-8 "$here/../support/own_display.sh" 1024x768x24 bash -c '
    openbox >/dev/null 2>&1 &
    # A window mapped while the window manager is still starting may be passed over and never shown.
    for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done
    "$1" & program=$!
    xdotool search --sync --onlyvisible --class Korvanta >/dev/null
    sleep 1
    # The first field is the direction; two more Tabs reach the title, one more the person.
    xdotool key Tab Tab && xdotool type --delay 50 "Kniga"
    xdotool key Tab && xdotool type --delay 50 "Ivan"
    xdotool key Return && sleep 1 && xdotool key Return && sleep 1
    kill $program
' bash "$launcher"

data="$home/.local/share/korvanta"
echo "== data folder"
ls -l "$data"
[ "$(stat -c %s "$data/datastr.kvt")" -eq 456 ] || { echo "no loan saved" >&2; exit 1; }
grep -q "^Kniga|" "$data/items.txt" || { echo "no catalogue line" >&2; exit 1; }
[ -z "$(ls -A "$started")" ] || { echo "files in the starting folder: $(ls "$started")" >&2; exit 1; }
echo "== korvanta-tool"
tool="$root/usr/bin/korvanta-tool"
"$tool" --help | grep -q "people"
people=$(HOME="$home" "$tool" people)
echo "$people"
grep -q "^Ivan: дадени 1" <<<"$people" || { echo "korvanta-tool did not read the loan" >&2; exit 1; }
# Its pages laid out with no display, in the font the package depends on.
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$tool" statement ivan -o "$scratch/ivan.pdf"
pdffonts "$scratch/ivan.pdf" | grep -q "DejaVuSans .*yes" || { echo "no embedded DejaVu Sans in the statement" >&2; exit 1; }
pdftotext "$scratch/ivan.pdf" - | grep -q "Kniga" || { echo "the statement lacks the loan" >&2; exit 1; }
echo "installed program saved a loan into $data, and korvanta-tool read it and wrote its statement"
