#!/usr/bin/python3
"""Builds resources/fonts/orvel-icons.ttf: the private-use code points the
screens use, mapped to pictograms of Debian's Material Icons font
(fonts-material-design-icons-iconfont). Needs python3-fonttools.

Run from the repository root:  /usr/bin/python3 tools/fonts/make_icon_font.py
The result is committed, so a build needs no Python.
"""
import sys
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

SOURCE = Path("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf")
TARGET = Path(__file__).resolve().parents[2] / "resources" / "fonts" / "orvel-icons.ttf"
FAMILY = "orvel-icons"

# Our code point -> Material icon name (found through the font's ligatures).
ICONS = {
    0xE002: "menu",
    0xE004: "arrow_back",
    0xE007: "keyboard_arrow_left",
    0xE008: "done",
    0xE010: "center_focus_strong",
    0xE011: "center_focus_weak",
    0xE056: "file_upload",
    0xE05A: "autorenew",
    0xE0CC: "play_arrow",
    0xE0D0: "pause",
    0xE195: "check_box",
    0xE1AA: "info_outline",
    0xE1B0: "delete",
    0xE1BF: "flash_off",
    0xE1C0: "flash_on",
    0xE1C6: "keyboard",
    0xE1C7: "check",
    0xE1C9: "refresh",
    0xE1D4: "switch_camera",
    0xE1F6: "phonelink",
    0xE1FA: "phonelink_off",
}


def ligature_glyphs(font):
    """Icon name -> glyph name, from the GSUB ligature lookups."""
    cmap = font.getBestCmap()
    char_of = {}
    for code, glyph in cmap.items():
        if code < 128:
            char_of[glyph] = chr(code)
    found = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for sub in lookup.SubTable:
            if sub.LookupType == 7:
                sub = sub.ExtSubTable
            if getattr(sub, "LookupType", None) != 4:
                continue
            for first, ligs in sub.ligatures.items():
                for lig in ligs:
                    chars = [char_of.get(g) for g in [first] + list(lig.Component)]
                    if None not in chars:
                        found["".join(chars)] = lig.LigGlyph
    return found


def main():
    font = TTFont(SOURCE)
    by_name = ligature_glyphs(font)
    missing = [n for n in ICONS.values() if n not in by_name]
    if missing:
        sys.exit("icons not found in %s: %s" % (SOURCE, ", ".join(missing)))
    mapping = {code: by_name[name] for code, name in ICONS.items()}

    # Keep only our glyphs, then point our code points at them.
    opts = subset.Options()
    opts.layout_features = []
    opts.name_IDs = ["*"]
    opts.notdef_outline = True
    opts.glyph_names = True
    sub = subset.Subsetter(opts)
    sub.populate(glyphs=sorted(set(mapping.values())))
    sub.subset(font)
    for table in font["cmap"].tables:
        if table.isUnicode():
            table.cmap = dict(mapping)
    font["cmap"].tables = [t for t in font["cmap"].tables if t.isUnicode()]

    for record in font["name"].names:
        if record.nameID in (1, 16):
            record.string = FAMILY
        elif record.nameID in (4,):
            record.string = FAMILY + " Regular"
        elif record.nameID == 6:
            record.string = FAMILY + "-Regular"
    TARGET.parent.mkdir(parents=True, exist_ok=True)
    font.save(TARGET)
    print("%s: %d icons, %d bytes" % (TARGET, len(mapping), TARGET.stat().st_size))


if __name__ == "__main__":
    main()
