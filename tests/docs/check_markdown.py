#!/usr/bin/env python3
"""Every Markdown file of the repository, rendered as GitHub renders it (CommonMark with its
tables, by markdown-it-py), must read as its source means it to:

- every fenced code block is closed where it was meant to be: at the end of the file, or at a
  line that can only open a block (a fence with a language), it swallowed what follows as code;
- every line written as a heading (`#`..`######`) outside closed code blocks renders as a heading;
- every line written as a table row renders inside a table, consecutive rows in the same one
  (a blank line or a lost delimiter row makes the rest a paragraph), each with as many cells as
  its header (the renderer drops the cells beyond);
- every relative link and image names a file or folder that exists.

Usage: check_markdown.py ROOT [FILE.md ...]   (without files: every *.md below ROOT, outside
build folders, hidden folders and node_modules). Exit 77 when the renderer is missing, unless CI."""
import os
import re
import sys

try:
    from markdown_it import MarkdownIt
except ImportError:
    print("markdown-it-py is missing (Debian: apt-get install python3-markdown-it)")
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

HEADING = re.compile(r"^ {0,3}#{1,6}(?:[ \t]|$)")
TABLE_ROW = re.compile(r"^ {0,3}\|.*\|[ \t]*$")
CLOSING_FENCE = re.compile(r"^[ \t>]*(`{3,}|~{3,})[ \t]*$")
OPENING_FENCE = re.compile(r"^[ \t>]*(`{3,}|~{3,})[ \t]*[^`\s]")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
SKIPPED_DIRS = {"node_modules"}


def markdown_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")) and d not in SKIPPED_DIRS)
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def cells(row):
    """The number of cells of a table row's source, as GFM splits it: on pipes not escaped."""
    text = row.strip()
    text = text[1:] if text.startswith("|") else text
    if text.endswith("|") and not text.endswith("\\|"):
        text = text[:-1]
    return len(re.findall(r"(?<!\\)\|", text)) + 1


def check(path, name, text, failures):
    """`path` to resolve links against, `name` for the messages."""
    lines = text.split("\n")
    tokens = MarkdownIt("commonmark").enable("table").parse(text)
    where = lambda number: "%s:%d" % (name, number + 1)

    code = set()        # lines inside closed code blocks, fences included
    headings = set()    # first lines of rendered headings
    table_of = {}       # line -> the table (its first line) it renders in
    header_cells = {}   # table -> cells of its header row
    for i, token in enumerate(tokens):
        if token.type == "fence" and token.map:
            start, end = token.map
            closing = CLOSING_FENCE.match(lines[end - 1]) if end - 1 > start else None
            # A fence with an info string can only open a block: met inside one, it means the
            # block before it was left open, and this one closes it instead of its own.
            opener = next((n for n in range(start + 1, end - 1) if OPENING_FENCE.match(lines[n])
                           and OPENING_FENCE.match(lines[n]).group(1)[0] == token.markup[0]), None)
            if (closing is None or closing.group(1)[0] != token.markup[0]
                    or len(closing.group(1)) < len(token.markup)):
                failures.append("%s: the code block opened here is never closed: everything "
                                "after it renders as code" % where(start))
            elif opener is not None:
                failures.append("%s: the code block opened here runs on to line %d, past %r "
                                "on line %d, which was meant to open another" % (
                                    where(start), end, lines[opener].strip(), opener + 1))
            else:
                code.update(range(start, end))
        elif token.type == "code_block" and token.map:
            code.update(range(*token.map))
        elif token.type == "heading_open" and token.map and token.markup.startswith("#"):
            headings.add(token.map[0])
        elif token.type == "table_open" and token.map:
            start, end = token.map
            for n in range(start, end):
                table_of[n] = start
            header_cells[start] = cells(lines[start])
        elif token.type == "inline":
            for child in token.children or []:
                target = child.attrGet("href") if child.type == "link_open" else (
                    child.attrGet("src") if child.type == "image" else None)
                if not target or target.startswith("#") or SCHEME.match(target):
                    continue
                file = target.split("#", 1)[0].split("?", 1)[0]
                if not os.path.exists(os.path.join(os.path.dirname(path), file)):
                    failures.append("%s: the link to %s leads nowhere" % (where(token.map[0]), target))

    previous = None  # the table of the row on the line before, if that line was a row
    for n, line in enumerate(lines):
        if n in code:
            previous = None
            continue
        if HEADING.match(line) and n not in headings:
            failures.append("%s: %r does not render as a heading" % (where(n), line.strip()))
        if TABLE_ROW.match(line):
            table = table_of.get(n)
            if table is None:
                failures.append("%s: this table row renders outside any table: %r" % (where(n), line.strip()))
            else:
                if previous is not None and previous != table:
                    failures.append("%s: this row starts a second table; the rows above end the first" % where(n))
                if cells(line) != header_cells[table]:
                    failures.append("%s: %d cells where the table's header has %d: %r" % (
                        where(n), cells(line), header_cells[table], line.strip()))
            previous = table
        else:
            previous = None


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    paths = sys.argv[2:] or list(markdown_files(root))
    failures = []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            check(path, os.path.relpath(path, root) if not sys.argv[2:] else path, f.read(), failures)
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("ok: %d Markdown files render with their headings, code blocks, tables and links whole"
              % len(paths))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
