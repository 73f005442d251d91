"""Runs the numpy and pandas snippets of docs/recipes.md on a file that quorvel wrote
and compares every field of every record with quorvel-dump's text.

Usage: records_test.py RECIPES QUORVEL QUORVEL_DUMP INPUT...

Exits 77 (skipped) when numpy or pandas is missing, except as root or under
CI, where they are installed and their absence is a failure.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

import doc_sections

INTEGER_FIELDS = ["day", "second_of_day", "microsecond", "att1_scaled", "att2_scaled"]
RESERVED_FIELDS = ["reserved1", "reserved2", "reserved3", "reserved4"]
DAY = 2207
LEAPSEC = 18



def python_snippets(recipes_path):
    """The python code blocks of the recipes' section on Python."""
    blocks = doc_sections.code_blocks(doc_sections.section(recipes_path, "Reading records from Python"), "python")
    if len(blocks) != 2:
        sys.exit(f"expected a numpy and a pandas block in the section on Python, found {len(blocks)}")
    return blocks


def bits(value):
    return struct.pack(">d", value)


def same_double(dumped_text, value):
    expected = float(dumped_text)
    if math.isnan(expected):
        return math.isnan(value)
    return bits(expected) == bits(float(value))


def main():
    recipes_path, quorvel, dump = (os.path.abspath(path) for path in sys.argv[1:4])
    inputs = sys.argv[4:]
    doc_sections.require_modules("numpy", "pandas")
    numpy_block, pandas_block = python_snippets(recipes_path)

    with tempfile.TemporaryDirectory(prefix="quorvel-python-") as work:
        # The inputs back to back, each ending its last line.
        text = b""
        for path in inputs:
            with open(path, "rb") as f:
                content = f.read()
            text += content if content.endswith(b"\n") else content + b"\n"
        with open(os.path.join(work, "in.txt"), "wb") as f:
            f.write(text)
        # The snippet reads flight.zvo in the current folder.
        converted = subprocess.run([quorvel, "in.txt", "flight.zvo", str(DAY), str(LEAPSEC)],
                                   cwd=work, capture_output=True)
        if converted.returncode != 0:
            sys.exit(f"quorvel failed ({converted.returncode}): {converted.stderr.decode()}")
        dumped = subprocess.run([dump, "flight.zvo"], cwd=work, capture_output=True, text=True)
        if dumped.returncode != 0 or dumped.stderr:
            sys.exit(f"quorvel-dump failed ({dumped.returncode}): {dumped.stderr}")
        size = os.path.getsize(os.path.join(work, "flight.zvo"))

        namespace = {}
        previous = os.getcwd()
        os.chdir(work)
        try:
            exec(compile(numpy_block, "numpy block", "exec"), namespace)
            exec(compile(pandas_block, "pandas block", "exec"), namespace)
        finally:
            os.chdir(previous)

    records = namespace["records"]
    frame = namespace["frame"]
    lines = dumped.stdout.splitlines()
    header = lines[0].split()
    rows = [line.split() for line in lines[1:]]
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    check(records.dtype.itemsize == 60, f"the dtype has {records.dtype.itemsize} bytes, not 60")
    check(len(rows) == size // 60 and size % 60 == 0, f"{len(rows)} dumped records in {size} bytes")
    check(len(records) == len(rows), f"numpy read {len(records)} records, quorvel-dump printed {len(rows)}")
    check(len(frame) == len(rows), f"pandas has {len(frame)} rows, quorvel-dump printed {len(rows)}")
    check(header[1:] == ["index"] + INTEGER_FIELDS + ["att3"], f"unexpected dump header {header}")
    check(list(frame.columns) == INTEGER_FIELDS + ["att3"] + RESERVED_FIELDS,
          f"unexpected columns {list(frame.columns)}")
    check(len(rows) > 50, f"only {len(rows)} records converted")

    for index, row in enumerate(rows[:min(len(rows), len(records), len(frame))]):
        check(int(row[0]) == index, f"dump line {index + 1} has index {row[0]}")
        for column, name in enumerate(INTEGER_FIELDS, start=1):
            want = int(row[column])
            check(int(records[name][index]) == want,
                  f"record {index} {name}: numpy {records[name][index]}, dump {want}")
            check(int(frame[name].iloc[index]) == want,
                  f"record {index} {name}: pandas {frame[name].iloc[index]}, dump {want}")
        check(same_double(row[6], records["att3"][index]),
              f"record {index} att3: numpy {records['att3'][index]!r}, dump {row[6]}")
        check(same_double(row[6], frame["att3"].iloc[index]),
              f"record {index} att3: pandas {frame['att3'].iloc[index]!r}, dump {row[6]}")
        # quorvel-dump warns about reserved bytes that are not all zero, and
        # it did not: they must read as +0.0.
        for name in RESERVED_FIELDS:
            check(bits(records[name][index]) == bits(0.0) and bits(frame[name].iloc[index]) == bits(0.0),
                  f"record {index} {name}: {records[name][index]!r}")

    # The frame works for arithmetic and statistics, which big-endian
    # floating-point columns do not.
    try:
        seconds = (frame.second_of_day + frame.microsecond / 1e6).tolist()
        check(seconds == [int(row[2]) + int(row[3]) / 1e6 for row in rows],
              "second_of_day + microsecond / 1e6 differs from the dumped fields")
        frame.describe()
        check(bits(frame.att3.max()) == bits(max(float(row[6]) for row in rows)),
              f"att3 maximum {frame.att3.max()!r} differs from the dumped values")
    except (TypeError, ValueError) as error:
        failures.append(f"pandas cannot compute with the columns: {error}")

    # Awkward values make the comparison worth something: a negative second
    # of day, a clamped attitude, a negative zero att3.
    check(any(int(row[2]) < 0 for row in rows), "no negative second of day among the records")
    check(any(int(row[4]) == -2147483648 for row in rows), "no out-of-range attitude among the records")
    check(any(row[6] == "-0" for row in rows), "no negative zero att3 among the records")

    for message in failures[:20]:
        print(message)
    if failures:
        sys.exit(f"{len(failures)} mismatches")
    print(f"{len(rows)} records: numpy and pandas agree with quorvel-dump in every field")


if __name__ == "__main__":
    main()
