#!/usr/bin/python3
"""Makes the four embedded Inter faces: TrueType subsets (2048 units per em) of Debian's Inter.

The system package ships CFF-outline OpenType files; the program embeds TrueType outlines, so the
curves are converted to quadratics after subsetting. Every face is named family "Inter" with its
weight, so all four form one family on every platform's font database.
"""
import argparse
import pathlib
import sys

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.scaleUpem import scale_upem

FACES = [("Regular", 400), ("Medium", 500), ("SemiBold", 600), ("Bold", 700)]

# Latin text, the typographic marks the screens use, and a few spacing/combining marks.
UNICODES = [
    *range(0x20, 0x7F), *range(0xA0, 0xAD), *range(0xAE, 0x100), 0x131, 0x152, 0x153,
    0x2C6, 0x2C7, 0x2D8, 0x2D9, 0x2DA, 0x2DB, 0x2DC, 0x2DD,
    0x300, 0x301, 0x302, 0x303, 0x304, 0x306, 0x307, 0x308, 0x30A, 0x30B, 0x30C, 0x327, 0x328,
    0x2002, 0x2009, 0x200B, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E,
    0x2022, 0x2026, 0x2032, 0x2033, 0x2039, 0x203A, 0x2044, 0x2074, 0x20AC, 0x2122, 0x2191,
    0x2193, 0x2212, 0xFEFF,
]
FEATURES = ["kern", "liga", "ccmp", "locl", "mark", "mkmk"]
UNITS_PER_EM = 2048


def to_truetype(font):
    """Replaces the CFF outlines by quadratic glyf outlines."""
    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyphs = {}
    for name in order:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyphs[name] = pen.glyph()
    font["loca"] = newTable("loca")
    font["glyf"] = glyf = newTable("glyf")
    glyf.glyphOrder = order
    glyf.glyphs = glyphs
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    glyf.compile(font)
    maxp = newTable("maxp")
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs",
                  "maxInstructionDefs", "maxStackElements", "maxSizeOfInstructions",
                  "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    font["maxp"] = maxp
    maxp.compile(font)
    post = font["post"]
    post.formatType = 2.0
    post.extraNames = []
    post.mapping = {}
    post.glyphOrder = order
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font, style):
    name = font["name"]
    for record in list(name.names):
        if record.nameID in (1, 2, 4, 6, 16, 17):
            name.removeNames(nameID=record.nameID)
    name.setName("Inter", 1, 3, 1, 0x409)
    name.setName(style, 2, 3, 1, 0x409)
    name.setName("Inter " + style, 4, 3, 1, 0x409)
    name.setName("Inter-" + style, 6, 3, 1, 0x409)


def make_face(source, target, style, weight):
    font = TTFont(source)
    options = subset.Options()
    options.layout_features = FEATURES
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.recalc_bounds = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=UNICODES)
    subsetter.subset(font)
    to_truetype(font)
    scale_upem(font, UNITS_PER_EM)
    rename(font, style)
    font["OS/2"].usWeightClass = weight
    font.save(target)
    return len(font.getGlyphOrder())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    out = pathlib.Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)
    for style, weight in FACES:
        source = pathlib.Path(args.source_dir) / f"Inter-{style}.otf"
        if not source.exists():
            sys.exit(f"make_inter_faces: {source} is missing (package fonts-inter)")
        target = out / f"Inter-{style}.ttf"
        glyphs = make_face(source, target, style, weight)
        print(f"{target.name}: {glyphs} glyphs, {target.stat().st_size} bytes")


if __name__ == "__main__":
    main()
