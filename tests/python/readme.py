"""The README's sections and code blocks, for the tests that run what it
shows, and the skip rule for the Python modules a recipe needs."""
import os
import re
import sys

SKIPPED = 77


def require_modules(*names):
    """Exits 77 (skipped) when a module is missing, except under CI, where
    every package can be installed and a missing one fails the test."""
    missing = []
    for name in names:
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    if not missing:
        return
    packages = " ".join("python3-" + name for name in missing)
    if os.environ.get("CI"):
        sys.exit(f"{' and '.join(missing)} missing for {sys.executable}: CI must have {packages}")
    print(f"skipped: {sys.executable} lacks {' and '.join(missing)} (sudo apt-get install {packages})")
    sys.exit(SKIPPED)


def section(readme_path, title):
    """The text of the README section '## title', up to the next '## ' heading."""
    text = open(readme_path, encoding="utf-8").read()
    found = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if found is None:
        sys.exit(f"README has no section '{title}'")
    return found.group(1)


def code_blocks(text, language=""):
    """The fenced code blocks of text whose opening fence names language."""
    return re.findall(r"^```" + re.escape(language) + r"\n(.*?)^```", text, re.S | re.M)


def one_block(readme_path, title, language):
    blocks = code_blocks(section(readme_path, title), language)
    if len(blocks) != 1:
        sys.exit(f"expected one {language} block in the README section '{title}', found {len(blocks)}")
    return blocks[0]
