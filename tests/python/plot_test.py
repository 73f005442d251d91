"""Runs the matplotlib recipe of docs/recipes.md, as written there, after its numpy
block, on a file that quorvel wrote, and checks that it wrote the PNG of the
size the recipe states.

Usage: plot_test.py RECIPES QUORVEL INPUT

Exits 77 (skipped) when numpy or matplotlib is missing, except as root or under CI.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import doc_sections




def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        sys.exit(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def main():
    recipes_path, quorvel, input_path = (os.path.abspath(path) for path in sys.argv[1:4])
    doc_sections.require_modules("numpy", "matplotlib")
    numpy_block = doc_sections.code_blocks(doc_sections.section(recipes_path, "Reading records from Python"), "python")[0]
    plot_section = doc_sections.section(recipes_path, "Plotting records")
    plot_block = doc_sections.one_block(recipes_path, "Plotting records", "python")
    # The size the recipe states, "W × H pixels", and the file it names.
    stated = re.search(r"`([^`]+\.png)`,\s+(\d+)\s+×\s+(\d+)\s+pixels", plot_section)
    if stated is None:
        sys.exit("the section 'Plotting records' of docs/recipes.md states no PNG name and size in pixels")
    image, width, height = stated.group(1), int(stated.group(2)), int(stated.group(3))

    with tempfile.TemporaryDirectory(prefix="quorvel-plot-") as work:
        # The numpy block reads flight.zvo in the current folder.
        converted = subprocess.run([quorvel, input_path, "flight.zvo", "2", "18"], cwd=work, capture_output=True)
        if converted.returncode != 0:
            sys.exit(f"quorvel failed ({converted.returncode}): {converted.stderr.decode()}")
        previous = os.getcwd()
        os.chdir(work)
        try:
            namespace = {}
            exec(compile(numpy_block, "numpy block", "exec"), namespace)
            exec(compile(plot_block, "plot block", "exec"), namespace)
        finally:
            os.chdir(previous)
        path = os.path.join(work, image)
        if not os.path.isfile(path):
            sys.exit(f"the recipe wrote no {image}")
        size = png_size(path)
        if size != (width, height):
            sys.exit(f"{image} is {size[0]} x {size[1]} pixels, the recipe says {width} x {height}")
        print(f"{image}: {width} x {height} pixels, {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
