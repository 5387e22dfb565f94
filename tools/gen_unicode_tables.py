#!/usr/bin/env python3
"""Writes src/text/unicode_tables.inc from the Unicode Character Database.

Usage: gen_unicode_tables.py [UCD directory] [output file]
  (defaults: /usr/share/unicode, as installed by Debian's unicode-data package,
   and src/text/unicode_tables.inc next to this script's repository).

The output is committed, so the build never needs the database. It holds:
  - one property table: sorted code points at which the set of properties
    changes, each packed as (code point << 8) | property bits;
  - one-character case mappings as ranges of equal offset (stride 1 or 2);
  - the unconditional multi-character mappings of SpecialCasing.txt.
Language-specific and context-dependent mappings are left out; the one
language-independent context rule (final sigma) is coded by hand.
"""

import os
import re
import sys

UNICODE_VERSION = "15.0.0"

WHITE_SPACE, ALPHABETIC, NUMERIC, UPPERCASE, CASED, CASE_IGNORABLE = (1, 2, 4, 8, 16, 32)


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_range(text):
    if ".." in text:
        first, last = text.split("..")
        return range(int(first, 16), int(last, 16) + 1)
    return range(int(text, 16), int(text, 16) + 1)


def check_version(path):
    with open(path, encoding="utf-8") as f:
        head = f.readline()
    match = re.search(r"-(\d+\.\d+\.\d+)\.txt", head)
    if not match or match.group(1) != UNICODE_VERSION:
        sys.exit(f"{path}: expected Unicode {UNICODE_VERSION}, found {head.strip()}")


def read_unicode_data(ucd):
    """General categories and simple case mappings, with First/Last ranges expanded."""
    category, upper, lower = {}, {}, {}
    range_start = None
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp, name, gc = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        first = range_start if name.endswith(", Last>") else cp
        range_start = None
        for c in range(first, cp + 1):
            category[c] = gc
        if fields[12]:
            upper[cp] = [int(fields[12], 16)]
        if fields[13]:
            lower[cp] = [int(fields[13], 16)]
    return category, upper, lower


def read_properties(ucd, file_name, wanted):
    found = {}
    for fields in data_lines(os.path.join(ucd, file_name)):
        if fields[1] in wanted:
            for c in code_range(fields[0]):
                found[c] = found.get(c, 0) | wanted[fields[1]]
    return found


def apply_special_casing(ucd, upper, lower):
    for fields in data_lines(os.path.join(ucd, "SpecialCasing.txt")):
        if len(fields) > 4 and fields[4]:
            continue  # conditional or language-specific
        cp = int(fields[0], 16)
        lower[cp] = [int(x, 16) for x in fields[1].split()]
        upper[cp] = [int(x, 16) for x in fields[3].split()]


def property_table(bits):
    entries, previous = [], 0
    for c in range(0x110000):
        value = bits.get(c, 0)
        if value != previous:
            entries.append((c << 8) | value)
            previous = value
    return entries


def case_ranges(mapping):
    """Splits a mapping into one-character ranges (first, last, stride, delta)
    and multi-character entries."""
    singles = sorted((c, m[0] - c) for c, m in mapping.items() if len(m) == 1 and m[0] != c)
    multis = sorted((c, m) for c, m in mapping.items() if len(m) > 1)
    ranges, i = [], 0
    while i < len(singles):
        first, delta = singles[i]
        last, stride, j = first, 1, i + 1
        if j < len(singles) and singles[j][1] == delta and singles[j][0] - first in (1, 2):
            stride = singles[j][0] - first
            while j < len(singles) and singles[j][1] == delta and singles[j][0] == last + stride:
                last = singles[j][0]
                j += 1
        ranges.append((first, last, stride, delta))
        i = j
    return ranges, multis


def write_table(out, name, ctype, rows, per_line):
    out.write(f"constexpr {ctype} {name}[] = {{\n")
    for k in range(0, len(rows), per_line):
        out.write("    " + " ".join(rows[k:k + per_line]) + "\n")
    out.write("};\n\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ucd = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        here, "..", "src", "text", "unicode_tables.inc")
    for name in ("DerivedCoreProperties.txt", "PropList.txt", "SpecialCasing.txt"):
        check_version(os.path.join(ucd, name))

    category, upper, lower = read_unicode_data(ucd)
    apply_special_casing(ucd, upper, lower)
    bits = read_properties(ucd, "PropList.txt", {"White_Space": WHITE_SPACE})
    derived = read_properties(ucd, "DerivedCoreProperties.txt", {
        "Alphabetic": ALPHABETIC, "Uppercase": UPPERCASE,
        "Cased": CASED, "Case_Ignorable": CASE_IGNORABLE})
    for c, value in derived.items():
        bits[c] = bits.get(c, 0) | value
    for c, gc in category.items():
        if gc in ("Nd", "Nl", "No"):
            bits[c] = bits.get(c, 0) | NUMERIC

    with open(target, "w", encoding="utf-8", newline="\n") as out:
        out.write(f"// Generated by tools/gen_unicode_tables.py from Unicode {UNICODE_VERSION}; "
                  "do not edit.\n// Included by unicode_text.cpp only.\n\n")
        out.write(f'constexpr char kUnicodeVersion[] = "{UNICODE_VERSION}";\n\n')
        out.write("// Property bits.\n")
        for name, value in (("kWhiteSpace", WHITE_SPACE), ("kAlphabetic", ALPHABETIC),
                            ("kNumeric", NUMERIC), ("kUppercase", UPPERCASE),
                            ("kCased", CASED), ("kCaseIgnorable", CASE_IGNORABLE)):
            out.write(f"constexpr std::uint32_t {name} = {value};\n")
        out.write("\n// (first code point << 8) | bits, valid up to the next entry.\n")
        write_table(out, "kPropertyStarts", "std::uint32_t",
                    [f"0x{e:08X}," for e in property_table(bits)], 8)
        for label, mapping in (("Upper", upper), ("Lower", lower)):
            ranges, multis = case_ranges(mapping)
            out.write(f"// {label}-case mappings to one character: first, last, stride, delta.\n")
            write_table(out, f"k{label}Ranges", "CaseRange",
                        [f"{{0x{a:04X}, 0x{b:04X}, {s}, {d}}}," for a, b, s, d in ranges], 3)
            out.write(f"// {label}-case mappings to several characters.\n")
            write_table(out, f"k{label}Multi", "MultiMapping",
                        ["{0x%04X, {%s}}," % (c, ", ".join(f"0x{x:04X}" for x in m))
                         for c, m in multis], 2)


if __name__ == "__main__":
    main()
