#!/usr/bin/env python3
"""Cuts the Chinese font the installer carries for desktops that have none.

The installer draws Chinese texts; a desktop without a CJK font would show them as boxes. So the
program carries WenQuanYi Micro Hei cut down to the characters it can draw, in two steps:

  carried_font.py characters --out CHARS [--layout XML ...] [--source FILE ...]
      CHARS: printable ASCII and every other character of the layouts' attribute values and
      texts and of the sources' string literals, in code point order (UTF-8, no line break).
  carried_font.py subset --font FONT --chars CHARS --out TTF
      TTF: the first face of FONT (a TrueType collection or a font) with exactly the glyphs of
      CHARS. Fails when the face lacks one of them, so that a text the font cannot show stops
      the build instead of turning into boxes.

Each output is replaced only when its content changes: the build then skips whatever depends
on an unchanged output (an edit without a new character does not cut the font again). The
output depends on the inputs alone: the subset keeps the face's own time stamps.
"""
import argparse
import io
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

PRINTABLE_ASCII = {chr(c) for c in range(0x20, 0x7F)}

# String and character literals and comments of C and C++, in the order a compiler reads
# them: a quote inside a comment, or "//" inside a string, is no token of its own.
TOKENS = re.compile(
    r"""
      //[^\n]*
    | /\*.*?\*/
    | (?:u8|u|U|L)?R"(?P<delimiter>[^()\\\s]{0,16})\((?P<raw>.*?)\)(?P=delimiter)"
    | (?:u8|u|U|L)?"(?P<string>(?:\\.|[^"\\\n])*)"
    | (?:u8|u|U|L)?'(?:\\.|[^'\\\n])*'
    """,
    re.S | re.X,
)
UNIVERSAL_NAME = re.compile(r"\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})")


def literal_texts(source):
    """The string literals of a C++ source, universal character names decoded."""
    for token in TOKENS.finditer(source):
        if token.group("raw") is not None:
            yield token.group("raw")
        elif token.group("string") is not None:
            yield UNIVERSAL_NAME.sub(lambda m: chr(int(m.group(1) or m.group(2), 16)), token.group("string"))


def layout_texts(path):
    """Every attribute value and text of a layout (comments are no texts)."""
    for element in ElementTree.parse(path).iter():
        yield from element.attrib.values()
        if element.text:
            yield element.text
        if element.tail:
            yield element.tail


def drawable_characters(layouts, sources):
    characters = set(PRINTABLE_ASCII)
    texts = [text for path in layouts for text in layout_texts(path)]
    for path in sources:
        with open(path, encoding="utf-8") as f:
            texts.extend(literal_texts(f.read()))
    for text in texts:
        characters.update(c for c in text if ord(c) > 0x7F)
    return "".join(sorted(characters))


def replace_if_changed(path, content):
    try:
        with open(path, "rb") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    folder = os.path.dirname(os.path.abspath(path))
    fd, temp = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(content)
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def cut_font(font_path, characters):
    # Imported here: the characters step runs on any Python.
    from fontTools import subset
    from fontTools.ttLib import TTFont

    options = subset.Options()
    options.name_IDs = ["*"]  # the copyright and licence records travel with the glyphs
    options.name_languages = ["*"]  # and the Chinese family names fontconfig also lists
    options.name_legacy = True  # in the Macintosh records as well: the names stay as they were
    options.notdef_outline = True
    options.drop_tables += ["FFTM"]  # FontForge's time stamps of the whole face
    options.recalc_timestamp = False
    font = TTFont(font_path, fontNumber=0, lazy=True, recalcBBoxes=options.recalc_bounds, recalcTimestamp=False)
    cmap = font.getBestCmap()
    missing = [c for c in characters if ord(c) not in cmap]
    if missing:
        listing = " ".join(f"U+{ord(c):04X} {c}" for c in missing)
        sys.exit(f"carried_font.py: {font_path} has no glyph for {listing}")
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in characters])
    subsetter.subset(font)
    out = io.BytesIO()
    subset.save_font(font, out, options)
    return out.getvalue()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    steps = parser.add_subparsers(dest="step", required=True)
    chars = steps.add_parser("characters")
    chars.add_argument("--out", required=True)
    chars.add_argument("--layout", action="append", default=[])
    chars.add_argument("--source", action="append", default=[])
    cut = steps.add_parser("subset")
    cut.add_argument("--font", required=True)
    cut.add_argument("--chars", required=True)
    cut.add_argument("--out", required=True)
    args = parser.parse_args()

    if args.step == "characters":
        text = drawable_characters(args.layout, args.source)
        replace_if_changed(args.out, text.encode("utf-8"))
    else:
        with open(args.chars, encoding="utf-8") as f:
            characters = f.read()
        replace_if_changed(args.out, cut_font(args.font, characters))


if __name__ == "__main__":
    main()
