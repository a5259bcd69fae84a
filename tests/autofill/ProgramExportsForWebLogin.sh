#!/bin/sh
# Every name the browser module takes neither from the libraries it links nor
# from the C library must be one the program exports: else the first login
# window would fail to load in the program, though the tests (which link the
# browser window themselves) pass. And the program itself needs none of the
# browser engine's libraries to start.
# Usage: ProgramExportsForWebLogin.sh <program> <module>
set -eu
program=$1
module=$2
if ldd "$program" | grep -i webengine; then
    echo "the program loads the browser engine at start"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --undefined-only "$module" | awk '$1 == "U" { print $2 }' | sed 's/@.*//' | sort -u >"$work/wanted"
{
    nm -D --defined-only "$program"
    ldd "$module" | awk '/=> \// { print $3 }' | while read -r lib; do nm -D --defined-only "$lib"; done
} | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u >"$work/given"
comm -23 "$work/wanted" "$work/given" >"$work/missing"
if [ -s "$work/missing" ]; then
    echo "the program does not export what the browser module needs:"
    cat "$work/missing"
    exit 1
fi
echo "$(wc -l <"$work/wanted") names, all found"
