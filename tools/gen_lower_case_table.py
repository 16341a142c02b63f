#!/usr/bin/python3
"""Generates src/watch/text/lower_case_table.inc, the tables behind to_lower_full.

Reads the Unicode Character Database as Debian's unicode-data package installs it
(UnicodeData.txt, SpecialCasing.txt, DerivedCoreProperties.txt) and writes:

  LOWER_RUNS           single-code-point lower-case mappings, as runs of code points that share
                       one delta (every code point, or every second one, from first to last);
  MULTI_LOWER          the unconditional multi-code-point lower-case mappings of SpecialCasing.txt;
  CASED_RANGES         the Cased property, as sorted inclusive ranges;
  CASE_IGNORABLE_RANGES the Case_Ignorable property, likewise;
  FINAL_SIGMA_*        the one Final_Sigma mapping that the root locale applies.

Language-specific mappings (tr, az, lt) are left out: names are lowered in the root locale.

Regenerate (Debian's own interpreter, standard library only):
    /usr/bin/python3 tools/gen_lower_case_table.py > src/watch/text/lower_case_table.inc
Check that the committed table is current (exit status 1 when it is not):
    /usr/bin/python3 tools/gen_lower_case_table.py --check src/watch/text/lower_case_table.inc
The output depends only on the data files, so it is the same on every run.
"""

import argparse
import os
import re
import sys

MAX_CODE_POINT = 0x10FFFF
MAX_MULTI_LENGTH = 3  # the longest full mapping Unicode defines


def parse_code_points(field):
    return [int(part, 16) for part in field.split()]


def data_lines(path):
    """Yields the fields of every data line, comments and blank lines removed."""
    with open(path, encoding="utf-8") as data:
        for line in data:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def file_version(path):
    """The version in a data file's first line, e.g. '# SpecialCasing-15.0.0.txt'."""
    with open(path, encoding="utf-8") as data:
        first = data.readline()
    match = re.match(r"#\s*\w+-(\d+\.\d+\.\d+)\.txt", first)
    if not match:
        sys.exit(f"{path}: no version in the first line")
    return match.group(1)


def simple_lower_mappings(path):
    mappings = {}
    for fields in data_lines(path):
        if len(fields) < 15:
            sys.exit(f"{path}: short line for {fields[0]}")
        if fields[13]:
            mappings[int(fields[0], 16)] = int(fields[13], 16)
    return mappings


def special_lower_mappings(path):
    """Returns (unconditional lower mappings, Final_Sigma mappings) of SpecialCasing.txt."""
    unconditional = {}
    final_sigma = {}
    for fields in data_lines(path):
        # <code>; <lower>; <title>; <upper>; (<condition_list>;)?
        code = int(fields[0], 16)
        lower = parse_code_points(fields[1])
        conditions = fields[4].split() if len(fields) > 4 and fields[4] else []
        if not conditions:
            unconditional[code] = lower
        elif conditions == ["Final_Sigma"]:
            final_sigma[code] = lower
        # Every other condition names a language or needs more context than the root locale
        # applies (More_Above, After_I, ... only ever occur with a language).
        elif not any(re.fullmatch(r"[a-z]{2,3}", condition) for condition in conditions):
            sys.exit(f"{path}: unknown condition {conditions} for {fields[0]}")
    return unconditional, final_sigma


def property_ranges(path, name):
    ranges = []
    for fields in data_lines(path):
        if len(fields) >= 2 and fields[1] == name:
            bounds = fields[0].split("..")
            first = int(bounds[0], 16)
            last = int(bounds[-1], 16)
            ranges.append((first, last))
    if not ranges:
        sys.exit(f"{path}: no ranges for {name}")
    return merge_ranges(ranges)


def merge_ranges(ranges):
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def single_runs(single):
    """Packs {code point: lower} into runs (first, last, delta, stride) that do not overlap."""
    runs = []
    codes = sorted(single)
    index = 0
    while index < len(codes):
        first = codes[index]
        delta = single[first] - first
        last = first
        stride = 1
        following = index + 1
        if following < len(codes) and single[codes[following]] - codes[following] == delta:
            gap = codes[following] - first
            # A stride of two only when the code point in between has no mapping of its own,
            # so that runs never overlap and one binary search finds the only candidate.
            if gap == 1 or (gap == 2 and first + 1 not in single):
                stride = gap
                while (following < len(codes) and codes[following] == last + stride and
                       single[codes[following]] - codes[following] == delta and
                       (stride == 1 or last + 1 not in single)):
                    last = codes[following]
                    following += 1
        runs.append((first, last, delta, stride))
        index = following if last != first else index + 1
    return runs


def expand_runs(runs):
    expanded = {}
    for first, last, delta, stride in runs:
        for code in range(first, last + 1, stride):
            expanded[code] = code + delta
    return expanded


def build(data_dir):
    unicode_data = os.path.join(data_dir, "UnicodeData.txt")
    special_casing = os.path.join(data_dir, "SpecialCasing.txt")
    derived = os.path.join(data_dir, "DerivedCoreProperties.txt")
    version = file_version(derived)
    if file_version(special_casing) != version:
        sys.exit("SpecialCasing.txt and DerivedCoreProperties.txt differ in version")

    lower = {code: [mapped] for code, mapped in simple_lower_mappings(unicode_data).items()}
    unconditional, final_sigma = special_lower_mappings(special_casing)
    lower.update(unconditional)

    single = {}
    multi = {}
    for code, mapped in lower.items():
        if len(mapped) == 1:
            if mapped[0] != code:
                single[code] = mapped[0]
        elif len(mapped) <= MAX_MULTI_LENGTH:
            multi[code] = mapped
        else:
            sys.exit(f"mapping of {code:04X} is longer than {MAX_MULTI_LENGTH}")

    runs = single_runs(single)
    if expand_runs(runs) != single:
        sys.exit("internal error: the runs do not reproduce the mappings")

    if len(final_sigma) != 1:
        sys.exit(f"expected one Final_Sigma mapping, found {len(final_sigma)}")
    [(sigma_capital, sigma_small)] = final_sigma.items()
    if len(sigma_small) != 1:
        sys.exit("the Final_Sigma mapping is not a single code point")

    return {
        "version": version,
        "runs": runs,
        "multi": sorted(multi.items()),
        "cased": property_ranges(derived, "Cased"),
        "ignorable": property_ranges(derived, "Case_Ignorable"),
        "sigma": (sigma_capital, sigma_small[0]),
    }


def hex_code(code):
    return f"0x{code:04X}"


def wrapped(items, per_line):
    lines = []
    for start in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[start:start + per_line]))
    return "\n".join(lines)


def render(tables):
    out = []
    out.append("// Generated by tools/gen_lower_case_table.py from the Unicode Character Database "
               f"{tables['version']}.")
    out.append("// Do not edit; regenerate with")
    out.append("//     /usr/bin/python3 tools/gen_lower_case_table.py > "
               "src/watch/text/lower_case_table.inc")
    out.append("// Included by lower_case.cpp, which defines LowerRun, MultiLower and CodePointRange.")
    out.append("// clang-format off")
    out.append("")
    out.append(f'constexpr char UNICODE_VERSION[] = "{tables["version"]}";')
    out.append("")
    sigma_capital, sigma_small = tables["sigma"]
    out.append("// Lowers to FINAL_SIGMA_SMALL at the end of a word, else by its simple mapping.")
    out.append(f"constexpr char32_t FINAL_SIGMA_CAPITAL = {hex_code(sigma_capital)};")
    out.append(f"constexpr char32_t FINAL_SIGMA_SMALL = {hex_code(sigma_small)};")
    out.append("")
    out.append("// {first, last, delta, stride}: from first to last, every stride-th code point")
    out.append("// lowers to itself + delta.")
    out.append("constexpr LowerRun LOWER_RUNS[] = {")
    out.append(wrapped([f"{{{hex_code(f)}, {hex_code(l)}, {d}, {s}}}," for f, l, d, s in
                        tables["runs"]], 3))
    out.append("};")
    out.append("")
    out.append("// {code point, length, mapping}")
    out.append("constexpr MultiLower MULTI_LOWER[] = {")
    for code, mapped in tables["multi"]:
        padded = mapped + [0] * (MAX_MULTI_LENGTH - len(mapped))
        out.append(f"    {{{hex_code(code)}, {len(mapped)}, "
                   f"{{{', '.join(hex_code(c) for c in padded)}}}}},")
    out.append("};")
    for name, key in (("CASED_RANGES", "cased"), ("CASE_IGNORABLE_RANGES", "ignorable")):
        out.append("")
        out.append(f"// {{first, last}}, inclusive, sorted")
        out.append(f"constexpr CodePointRange {name}[] = {{")
        out.append(wrapped([f"{{{hex_code(f)}, {hex_code(l)}}}," for f, l in tables[key]], 5))
        out.append("};")
    out.append("")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data-dir", default="/usr/share/unicode",
                        help="where UnicodeData.txt and its siblings are (default: %(default)s)")
    parser.add_argument("--check", metavar="FILE",
                        help="compare FILE with the generated text instead of printing it")
    args = parser.parse_args()
    text = render(build(args.data_dir))
    if args.check:
        with open(args.check, encoding="utf-8") as committed:
            if committed.read() != text:
                print(f"{args.check} is out of date; regenerate it (see the script's header)",
                      file=sys.stderr)
                return 1
        return 0
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
