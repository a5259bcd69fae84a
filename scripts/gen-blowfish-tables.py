#!/usr/bin/env python3
"""Writes platform/BlowfishTables.h, the one copy of Blowfish's initial P-array
and S-boxes that both ciphers (the wallet's and the version-7 library's) start
from: the hexadecimal fraction digits of pi, computed here with Machin's
formula in integer arithmetic (pi = 16 atan(1/5) - 4 atan(1/239))."""
import sys

WORDS = 18 + 4 * 256
DIGITS = WORDS * 8
BITS = DIGITS * 4 + 64  # guard bits
ONE = 1 << BITS


def atan_inv(x):
    total, term, x2, n, sign = 0, ONE // x, x * x, 1, 1
    while term:
        total += sign * (term // n)
        term //= x2
        n += 2
        sign = -sign
    return total


def main(path):
    pi = 16 * atan_inv(5) - 4 * atan_inv(239)
    digits = format((pi - 3 * ONE) >> 64, 'X').zfill(DIGITS)
    w = [digits[i:i + 8] for i in range(0, DIGITS, 8)]
    out = [
        "// Blowfish's initial P-array and S-boxes: the hexadecimal fraction digits of pi,",
        "// in order (P first, then the four S-boxes). Written by",
        "// scripts/gen-blowfish-tables.py from pi itself; both ciphers start from them.",
        "#pragma once\n\n#include <cstdint>\n\nnamespace platform::blowfish_tables {\n",
        "inline constexpr std::uint32_t kInitP[18] = {",
    ]
    for i in range(0, 18, 6):
        out.append("    " + ", ".join("0x" + x for x in w[i:i + 6]) + ",")
    out.append("};\n")
    out.append("inline constexpr std::uint32_t kInitS[4][256] = {")
    for b in range(4):
        out.append("    {")
        base = 18 + 256 * b
        for i in range(0, 256, 6):
            out.append("        " + ", ".join("0x" + x for x in w[base + i:base + min(i + 6, 256)]) + ",")
        out.append("    },")
    out.append("};\n")
    out.append("}  // namespace platform::blowfish_tables")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "platform/BlowfishTables.h")
