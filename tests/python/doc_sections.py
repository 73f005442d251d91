"""A document's sections and code blocks, for the tests that run what the
docs show, and the skip rule for the Python modules a recipe needs."""
import os
import re
import subprocess
import sys


def require_modules(*names):
    """Returns when every module imports. Otherwise the verdict is the test
    stages' one for a missing package, from scripts/stage-needs on the
    "python" line of scripts/packages: skipped (77) for a user who cannot
    install it, failed as root or under CI."""
    missing = []
    for name in names:
        try:
            __import__(name)
        except ImportError:
            missing.append(name)
    if not missing:
        return
    print(f"{sys.executable} lacks {' and '.join(missing)}")
    stage_needs = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "stage-needs")
    status = subprocess.run(["bash", stage_needs, "python"], check=False).returncode
    # The packages are there, yet this interpreter cannot import them: it is
    # not the one they belong to.
    sys.exit(status if status != 0 else f"the packages are installed, but not for {sys.executable}")


def section(doc_path, title):
    """The text of the section '## title' of doc_path, up to the next '## ' heading."""
    text = open(doc_path, encoding="utf-8").read()
    found = re.search(r"^## " + re.escape(title) + r"\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if found is None:
        sys.exit(f"{doc_path} has no section '{title}'")
    return found.group(1)


def code_blocks(text, language=""):
    """The fenced code blocks of text whose opening fence names language."""
    return re.findall(r"^```" + re.escape(language) + r"\n(.*?)^```", text, re.S | re.M)


def one_block(doc_path, title, language):
    blocks = code_blocks(section(doc_path, title), language)
    if len(blocks) != 1:
        sys.exit(f"expected one {language} block in the section '{title}' of {doc_path}, found {len(blocks)}")
    return blocks[0]
