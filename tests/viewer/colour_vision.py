"""Contrast of colours as WCAG 2 defines it, for normal vision and for simulated deuteranopia and
protanopia (the full-severity matrices of Machado, Oliveira and Fernandes, 2009, applied to linear
RGB), and CIE L* lightness. Colours are (r, g, b) 8-bit sRGB."""

SIMULATIONS = {
    "deuteranopia": ((0.367322, 0.860646, -0.227968), (0.280085, 0.672501, 0.047413), (-0.011820, 0.042940, 0.968881)),
    "protanopia": ((0.152286, 1.052583, -0.204868), (0.114503, 0.786281, 0.099216), (-0.003882, -0.048116, 1.051998)),
}


def _linear(value):
    c = value / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def _luminance_of_linear(rgb):
    r, g, b = (min(1.0, max(0.0, c)) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def luminance(colour, vision="normal"):
    rgb = [_linear(c) for c in colour[:3]]
    if vision != "normal":
        rgb = [sum(m * c for m, c in zip(row, rgb)) for row in SIMULATIONS[vision]]
    return _luminance_of_linear(rgb)


def contrast(a, b, vision="normal"):
    la, lb = luminance(a, vision), luminance(b, vision)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def lightness(colour):
    """CIE L* (0 black .. 100 white)."""
    y = luminance(colour)
    return 116 * y ** (1 / 3) - 16 if y > 216 / 24389 else y * 24389 / 27


VISIONS = ("normal", "deuteranopia", "protanopia")

# Colours that meet on a map, by layer and legend label (a label's start: the changes layer's labels
# end with counts): each pair must be told apart without relying on hue.
NEIGHBOURS = {
    "shoreline": [("land shoreline", "water shoreline"), ("land shoreline", "other land"),
                  ("water shoreline", "other water")],
    # A removed island is water among water now, a filled lake land among land; a tile the tool does
    # not explain may lie anywhere.
    "changes": [("removed island", "water"), ("filled lake", "land"), ("differs in a way", "land"),
                ("differs in a way", "water")],
    # What a check counts may be land or water (a corner join's two tiles, a filled lake's tiles).
    "checks": [("counted by the selected check", "land"), ("counted by the selected check", "water")],
}
MINIMUM_CONTRAST = 3.0


def find_label(legend, start):
    """The legend entry whose label is start, or starts with start followed by a colon."""
    found = [label for label in legend if label == start or label.startswith(start + ":") or
             (start.endswith("way") and label.startswith(start))]
    if len(found) != 1:
        raise KeyError(f"{start!r} in {list(legend)}")
    return legend[found[0]]


def contrast_table(legends):
    """Rows (layer, a, b, {vision: contrast}) for every pair of NEIGHBOURS; legends: layer -> legend."""
    rows = []
    for layer, pairs in NEIGHBOURS.items():
        for a, b in pairs:
            ca, cb = find_label(legends[layer], a), find_label(legends[layer], b)
            rows.append((layer, a, b, ca, cb, {vision: contrast(ca, cb, vision) for vision in VISIONS}))
    return rows
