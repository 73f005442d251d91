"""Checks that the source tree of docs/maintaining.md names every folder of src/, and
names no folder that src/ lacks.

Usage: source_tree_test.py MAINTAINING SRC_DIR

An entry is a folder such as src/reader/ or src/reader/line/; every folder
under src/ that holds a file must have one.
"""
import os
import re
import sys

import doc_sections


def main():
    doc_path, source_dir = sys.argv[1:3]
    blocks = doc_sections.code_blocks(doc_sections.section(doc_path, "Source tree"))
    if len(blocks) != 1:
        sys.exit(f"expected one code block in the section 'Source tree' of {doc_path}, found {len(blocks)}")
    entries = set(re.findall(r"^src/([A-Za-z0-9_/-]+)/\s", blocks[0], re.MULTILINE))
    folders = set()
    for root, _, files in os.walk(source_dir):
        if files and root != source_dir:
            folders.add(os.path.relpath(root, source_dir).replace(os.sep, "/"))
    loose = sorted(name for name in os.listdir(source_dir)
                   if os.path.isfile(os.path.join(source_dir, name)))
    failures = [f"the source tree names src/{entry}/, which src/ does not have" for entry in sorted(entries - folders)]
    failures += [f"src/{folder}/ is missing from the source tree" for folder in sorted(folders - entries)]
    failures += [f"src/{name} stands outside every layer's folder" for name in loose]
    for message in failures:
        print(message)
    if failures:
        sys.exit(f"{len(failures)} differences between the source tree of {doc_path} and src/")
    print(f"{len(folders)} folders of src/, each in the source tree")


if __name__ == "__main__":
    main()
