#!/bin/sh
# The program maps Qt Multimedia only when it first plays the lock sound: it
# needs none of its libraries at load, and the sound's module lies beside it
# with every library it needs found.
# Usage: ProgramStartsWithoutMultimedia.sh <program> <sound module>
set -eu
if ldd "$1" | grep -i multimedia; then
    echo "the program loads Qt Multimedia at start"
    exit 1
fi
if [ "$(dirname "$1")" != "$(dirname "$2")" ]; then
    echo "the sound module is not beside the program"
    exit 1
fi
libraries=$(ldd "$2")
if ! echo "$libraries" | grep -q "libQt6Multimedia"; then
    echo "the sound module does not take Qt Multimedia"
    exit 1
fi
if echo "$libraries" | grep "not found"; then
    echo "the sound module cannot be loaded"
    exit 1
fi
echo "no Qt Multimedia at start; its module is beside the program"
