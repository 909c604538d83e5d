#!/usr/bin/env python3
"""Checks the links of README.md and of the pages in docs/.

Every relative link must name a file or folder that exists, and a link to a
heading (page.md#heading) a heading that the page has. Every page in docs/
must be reachable from README.md through such links.

    check_links.py SOURCE_DIR
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"`[^`]*`")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def prose_lines(text):
    """The lines outside fenced code blocks."""
    in_code = False
    for line in text.splitlines():
        if FENCE.match(line):
            in_code = not in_code
        elif not in_code:
            yield line


def anchor(heading):
    """The anchor that a heading's text gets: lower case, punctuation
    dropped, spaces as hyphens."""
    text = heading.replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(page):
    return {anchor(m.group(1)) for line in prose_lines(page.read_text(encoding="utf-8"))
            if (m := HEADING.match(line))}


def links_of(page):
    for line in prose_lines(page.read_text(encoding="utf-8")):
        yield from LINK.findall(CODE_SPAN.sub("", line))


def is_relative(target):
    return not re.match(r"^[a-z][a-z0-9+.-]*:", target) and not target.startswith("#")


def check_page(page, root):
    """The faults of one page's links, and the pages in docs/ it reaches."""
    faults, reached = [], set()
    for target in links_of(page):
        if not is_relative(target):
            if target.startswith("#") and target[1:] not in anchors_of(page):
                faults.append(f"{page.relative_to(root)}: no heading for {target}")
            continue
        path_part, _, fragment = target.partition("#")
        linked = (page.parent / path_part).resolve()
        if not linked.exists():
            faults.append(f"{page.relative_to(root)}: {target} does not exist")
            continue
        if fragment and linked.suffix == ".md" and fragment not in anchors_of(linked):
            faults.append(f"{page.relative_to(root)}: {target} has no such heading")
        if linked.suffix == ".md":
            reached.add(linked)
    return faults, reached


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    front = root / "README.md"
    pages = {front} | set((root / "docs").rglob("*.md"))
    faults, seen, waiting = [], set(), [front]
    while waiting:
        page = waiting.pop()
        if page in seen:
            continue
        seen.add(page)
        page_faults, reached = check_page(page, root)
        faults += page_faults
        waiting += [p for p in reached if p in pages]
    faults += [f"{p.relative_to(root)} is not reachable from README.md"
               for p in sorted(pages - seen)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
