"""Checks that the README's source layout names every file of src/, and
names no file that src/ lacks.

Usage: layout_test.py README SRC_DIR

An entry is a path such as src/main.cpp, or src/name.* for the header and
the source file of one unit (at least one of them must exist).
"""
import fnmatch
import os
import re
import sys

import readme


def main():
    readme_path, source_dir = sys.argv[1:3]
    blocks = readme.code_blocks(readme.section(readme_path, "Source layout"))
    if len(blocks) != 1:
        sys.exit(f"expected one code block in the README section 'Source layout', found {len(blocks)}")
    entries = re.findall(r"\bsrc/([A-Za-z0-9_.*-]+)", blocks[0])
    files = sorted(name for name in os.listdir(source_dir)
                   if os.path.isfile(os.path.join(source_dir, name)))
    failures = []
    for entry in entries:
        if not fnmatch.filter(files, entry):
            failures.append(f"the layout names src/{entry}, which src/ does not have")
    for name in files:
        if not any(fnmatch.fnmatchcase(name, entry) for entry in entries):
            failures.append(f"src/{name} is missing from the README's source layout")
    for message in failures:
        print(message)
    if failures:
        sys.exit(f"{len(failures)} differences between the README's source layout and src/")
    print(f"{len(files)} files of src/ in {len(entries)} entries of the layout")


if __name__ == "__main__":
    main()
