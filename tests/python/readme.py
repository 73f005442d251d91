"""The README's sections and code blocks, for the tests that run what it shows."""
import re
import sys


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
