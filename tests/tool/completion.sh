#!/usr/bin/env bash
# korvanta-tool's bash completion, as bash-completion runs it: each line typed so far and the words offered.
# Usage: tests/tool/completion.sh packaging/korvanta-tool.bash-completion
set -uo pipefail
source /usr/share/bash-completion/bash_completion
source "$1"
failures=0
if ! complete -p korvanta-tool >/dev/null; then
    echo "FAIL the file registers no completion for korvanta-tool"
    failures=1
fi

# Completes the line as Tab at its end would and compares the words offered, sorted, with the rest.
offers() {
    local line=$1
    shift
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _korvanta_tool
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $got != "$*" ]]; then
        echo "FAIL '$line': offered '$got', expected '$*'"
        failures=$((failures + 1))
    fi
}

offers "korvanta-tool ex" export
offers "korvanta-tool export --f" --format
offers "korvanta-tool export --format " csv ics json
offers "korvanta-tool export --format=j" json
offers "korvanta-tool " backup check due export import merge outstanding people remind reopen statement
offers "korvanta-tool remind --" --directory --help --no-wait --print
offers "korvanta-tool -C /tmp re" remind reopen
offers "korvanta-tool --v" --version
offers "korvanta-tool outstanding --" --borrowed --directory --due-within --help --lent --older-than --overdue --person
offers "korvanta-tool due 3 --" --clear --default --directory --help --off --yes
offers "korvanta-tool due --default " ''
offers "korvanta-tool outstanding --due-within 3 --o" --older-than --overdue
offers "korvanta-tool reopen 3 --y" --yes
offers "korvanta-tool im" import
offers "korvanta-tool import --" --directory --format --help --yes
offers "korvanta-tool import --format " csv json
offers "korvanta-tool me" merge
offers "korvanta-tool merge --" --directory --help --yes
offers "korvanta-tool export -C /tmp --o" --open --output
offers "korvanta-tool st" statement
offers "korvanta-tool statement Иван --" --all --directory --help --message --output

# Paths after -o, backup and import, and folders after -C, are taken from the folder -C names, as the tool takes them.
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p data/inside
touch data/inner.csv top.csv
offers "korvanta-tool -C data export -o " inner.csv inside/
offers "korvanta-tool -Cdata export --output=i" inner.csv inside/
offers "korvanta-tool --directory=data backup i" inside/
offers "korvanta-tool -C $PWD -C data -C " inside/
offers "korvanta-tool export -o t" top.csv
offers "korvanta-tool export -o data -C " data
offers "korvanta-tool -C data import --format csv i" inner.csv inside/
offers "korvanta-tool -C data merge i" inner.csv inside/
offers "korvanta-tool -C data statement --all -o i" inner.csv inside/

echo "$failures failed"
[ "$failures" -eq 0 ]
