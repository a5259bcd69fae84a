#!/bin/sh
# The program loads libcurl when it first talks to the service, not at start:
# neither it nor a library it needs at load names libcurl.
# Usage: ProgramStartsWithoutCurl.sh <program>
set -eu
if ldd "$1" | grep libcurl; then
    echo "the program loads libcurl at start"
    exit 1
fi
echo "no libcurl at start"
