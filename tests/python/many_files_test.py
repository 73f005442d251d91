"""Runs the recipe of docs/recipes.md for converting many files side by side, as
written there, on a folder of recordings, with the quorvel under test first
on the PATH. Each file must get one line with its name, its exit status and
its summary line, its records must be what quorvel writes for it alone, and
xargs must end with 123 because one run failed.

Usage: many_files_test.py RECIPES QUORVEL
"""
import os
import subprocess
import sys
import tempfile

import doc_sections

# Day 2207, leapsec 18 in the recipe. Each file: its text (None for a
# directory, which cannot be opened as an input), the exit status and the
# summary line the rules give: the first and last time tag less 18 s, as
# hours, minutes and seconds in two columns each.
RECORDINGS = {
    "a.txt": (b"3618.5 0.1 0.2 0.3\n3679 0.1 0.2 0.3\n", 0, " 1 0 0_ 1 1 1"),
    "with space.txt": (b"86417 1 2 3\n", 0, "235959_235959"),
    "bad.txt": (b"7218 0 0 0\nnot a sample\n7300 0 0 0\n", 3, " 2 0 0_ 2 0 0"),
    "missing.txt": (None, 2, ""),
}


def main():
    recipes_path, quorvel = sys.argv[1], os.path.abspath(sys.argv[2])
    recipe = doc_sections.one_block(recipes_path, "Converting many files side by side", "sh")
    failures = []
    with tempfile.TemporaryDirectory(prefix="quorvel-many-") as work:
        # The recipe calls quorvel by name, as an installed program.
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        os.symlink(quorvel, os.path.join(bin_dir, "quorvel"))
        folder = os.path.join(work, "recordings")
        os.mkdir(folder)
        for name, (text, _, _) in RECORDINGS.items():
            path = os.path.join(folder, name)
            if text is None:
                os.mkdir(path)
            else:
                with open(path, "wb") as f:
                    f.write(text)
        environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        run = subprocess.run(["sh", "-c", recipe], cwd=work, env=environment, capture_output=True)
        if run.returncode != 123:
            failures.append(f"the recipe ended with {run.returncode}, not xargs's 123 for a failed run")
        lines = run.stdout.decode("utf-8", "replace").splitlines()
        if len(lines) != len(RECORDINGS):
            failures.append(f"{len(lines)} lines for {len(RECORDINGS)} files: {lines}")
        seen = {}
        for line in lines:
            fields = line.split("\t")
            if len(fields) != 3:
                failures.append(f"not three tab-separated fields: {line!r}")
                continue
            seen[fields[0]] = (int(fields[1]), fields[2])
        stderr = run.stderr.decode("utf-8", "replace")
        for name, (text, status, summary) in RECORDINGS.items():
            label = "recordings/" + name
            if seen.get(label) != (status, summary):
                failures.append(f"{label}: got {seen.get(label)}, want {(status, summary)}")
            if status != 0 and f"'{label}'" not in stderr and f"quorvel: {label}:" not in stderr:
                failures.append(f"no message names {label}: {stderr!r}")
            if text is None:
                continue
            # The records are those of quorvel run on the file alone.
            alone = os.path.join(work, "alone.zvo")
            subprocess.run([quorvel, os.path.join(folder, name), alone, "2207", "18"], capture_output=True)
            converted = os.path.join(folder, name[:-len(".txt")] + ".zvo")
            if not os.path.exists(converted):
                failures.append(f"{converted} was not written")
            elif open(converted, "rb").read() != open(alone, "rb").read():
                failures.append(f"{converted} differs from quorvel's records for the file alone")
    for message in failures:
        print(message)
    if failures:
        sys.exit(f"{len(failures)} failures")
    print(f"{len(RECORDINGS)} files: one labelled line each, with its own exit status")


if __name__ == "__main__":
    main()
