#!/usr/bin/python3
"""Finds widgets of the Zarured window in a screenshot (Dear ImGui, default dark style).

  screen.py bands IMAGE KIND [--region X0 Y0 X1 Y1]
  screen.py columns IMAGE KIND [--region X0 Y0 X1 Y1]
  screen.py read IMAGE [--region X0 Y0 X1 Y1] [--expect WORD]

prints one line "X0 Y0 X1 Y1 PIXELS" per horizontal band of pixels of KIND inside the
region (end coordinates exclusive), top to bottom. A band is a run of pixel rows that
hold such pixels; rows without any end it. "columns" does the same across: one line per
run of pixel columns, left to right, such as the buttons of one row (a gap of at least
MIN_GAP columns ends a run). KIND is one of

  button  a button at rest: ImGui's button colour (0.26, 0.59, 0.98) at alpha 0.40,
          blended over the background of the region
  link    the hyperlink colour (0.26, 0.59, 0.98) at full strength
  text    the text colour (1, 1, 1) at full strength (the cores of the glyphs)

The background is the most frequent colour of the region: give a region that holds more
of it than of the widgets (a whole row, not one button's band). Hovered buttons take other
colours: move the pointer away before taking the screenshot.

"read" prints the text of one line of light text in the region (tesseract). With
--expect it fails unless one of the words read is WORD or nearly so (OCR may take
one character for another, 1 for l above all).

  screen.py drawn IMAGE WIDGET --region X0 Y0 X1 Y1

checks that the region (a widget's rectangle from the window's widget map) shows a widget
of that kind (the map's kinds: button, link, field, text, ...) rather than the ground it
would be drawn on: not one colour with its surroundings; a button mostly in a button's
colour (at rest or hovered); a link in the link colour; text, headings, rows, check boxes
and radio buttons with text pixels. Fails with the reason on standard error.
"""

import argparse
import collections
import difflib
import io
import subprocess
import sys

from PIL import Image, ImageOps

ACCENT = (0.26, 0.59, 0.98)
BUTTON_ALPHA = 0.40
TOLERANCE = 8
# Widgets of a row are 8 px apart; the gaps inside one are narrower.
MIN_GAP = 4


def blend(colour, alpha, background):
    return tuple(round(255 * c * alpha + b * (1 - alpha)) for c, b in zip(colour, background))


def target_colour(kind, background):
    if kind == "button":
        return blend(ACCENT, BUTTON_ALPHA, background)
    if kind == "link":
        return tuple(round(255 * c) for c in ACCENT)
    return (255, 255, 255)


def bands(image, kind, region):
    x0, y0, x1, y1 = region
    crop = image.convert("RGB").crop(region)
    width, height = crop.size
    pixels = crop.load()
    background = collections.Counter(crop.getdata()).most_common(1)[0][0]
    want = target_colour(kind, background)

    def matches(p):
        return all(abs(a - b) <= TOLERANCE for a, b in zip(p, want))

    found = []
    current = None
    for y in range(height):
        xs = [x for x in range(width) if matches(pixels[x, y])]
        if xs:
            if current is None:
                current = [min(xs), y, max(xs) + 1, y + 1, len(xs)]
            else:
                current[0] = min(current[0], min(xs))
                current[2] = max(current[2], max(xs) + 1)
                current[3] = y + 1
                current[4] += len(xs)
        elif current is not None:
            found.append(current)
            current = None
    if current is not None:
        found.append(current)
    return [(bx0 + x0, by0 + y0, bx1 + x0, by1 + y0, n) for bx0, by0, bx1, by1, n in found]


def columns(image, kind, region):
    """The bands of the region turned on their side: runs of columns holding KIND pixels."""
    rotated = image.convert("RGB").crop(region).transpose(Image.Transpose.ROTATE_270)
    # Column x of the region is row x of the rotated image.
    found = bands(rotated, kind, (0, 0, rotated.width, rotated.height))
    merged = []
    for x0, _, x1, _, n in ((b[1], b[0], b[3], b[2], b[4]) for b in found):
        if merged and x0 - merged[-1][1] < MIN_GAP:
            merged[-1] = [merged[-1][0], x1, merged[-1][2] + n]
        else:
            merged.append([x0, x1, n])
    return [(x0 + region[0], region[1], x1 + region[0], region[3], n) for x0, x1, n in merged]


def read(image, region):
    """Dark text on white, four times larger: what tesseract reads best."""
    crop = ImageOps.invert(image.convert("L").crop(region))
    crop = crop.resize((crop.width * 4, crop.height * 4), Image.LANCZOS)
    result = subprocess.run(["tesseract", "-", "-", "--psm", "7"], input=to_png(crop),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return result.stdout.decode("utf-8", "replace").strip()


# A button hovered, and pressed (ImGui's ButtonHovered and ButtonActive at full strength).
BUTTON_HOVERED = (0.26, 0.59, 0.98)
BUTTON_ACTIVE = (0.06, 0.53, 0.98)
# A button's rectangle is its colour but for its caption: at least this share of it.
BUTTON_SHARE = 0.25
# The map's kinds that show light text.
TEXT_WIDGETS = {"text", "heading", "selectable", "checkbox", "radio"}


def close(pixel, colour):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(pixel, colour))


def drawn(image, widget, region):
    """None when the region shows a widget of kind WIDGET, else why not."""
    rgb = image.convert("RGB")
    x0, y0, x1, y1 = region
    # What the widget is drawn on: the most frequent colour of a ring 2 px around it.
    ring = []
    for x in range(max(0, x0 - 2), min(rgb.width, x1 + 2)):
        ring += [rgb.getpixel((x, y)) for y in (y0 - 2, y1 + 1) if 0 <= y < rgb.height]
    for y in range(max(0, y0 - 2), min(rgb.height, y1 + 2)):
        ring += [rgb.getpixel((x, y)) for x in (x0 - 2, x1 + 1) if 0 <= x < rgb.width]
    pixels = list(rgb.crop(region).getdata())
    ground = collections.Counter(ring).most_common(1)[0][0] if ring else None
    if ground is not None and all(close(p, ground) for p in pixels):
        return f"blank: all of it is the colour around it {ground}"
    if widget == "button":
        colours = [blend(ACCENT, BUTTON_ALPHA, ground or (0, 0, 0)), blend(BUTTON_HOVERED, 1.0, (0, 0, 0)),
                   blend(BUTTON_ACTIVE, 1.0, (0, 0, 0))]
        share = sum(1 for p in pixels if any(close(p, c) for c in colours)) / len(pixels)
        if share < BUTTON_SHARE:
            return f"not a button: {share:.0%} of it in a button's colour"
    elif widget == "link":
        if not any(close(p, target_colour("link", None)) for p in pixels):
            return "not a link: no pixel in the link colour"
    elif widget in TEXT_WIDGETS:
        if not any(close(p, target_colour("text", None)) for p in pixels):
            return "no text: no pixel in the text colour"
    return None


def to_png(image):
    out = io.BytesIO()
    image.save(out, format="PNG")
    return out.getvalue()


# Glyphs that OCR takes for one another in DejaVu Sans (1 and l above all).
LOOKALIKES = str.maketrans({"l": "1", "i": "1", "|": "1", "o": "0"})


def nearly(word, expected):
    def fold(text):
        return text.lower().translate(LOOKALIKES)
    return difflib.SequenceMatcher(None, fold(word), fold(expected)).ratio() >= 0.9


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["bands", "columns", "read", "drawn"])
    parser.add_argument("image")
    parser.add_argument("kind", nargs="?")
    parser.add_argument("--region", type=int, nargs=4, metavar=("X0", "Y0", "X1", "Y1"))
    parser.add_argument("--expect")
    args = parser.parse_args(argv[1:])
    image = Image.open(args.image)
    region = tuple(args.region) if args.region else (0, 0, image.width, image.height)
    region = (max(0, region[0]), max(0, region[1]), min(image.width, region[2]), min(image.height, region[3]))
    if region[0] >= region[2] or region[1] >= region[3]:
        print(f"empty region {region} in a {image.width}x{image.height} image", file=sys.stderr)
        return 2
    if args.command == "read":
        text = read(image, region)
        print(text)
        if args.expect is not None and not any(nearly(word, args.expect) for word in text.split()):
            print(f"no word like {args.expect!r} in {text!r}", file=sys.stderr)
            return 1
        return 0
    if args.kind is None:
        parser.error(f"{args.command} needs a KIND")
    if args.command == "drawn":
        why = drawn(image, args.kind, region)
        if why is not None:
            print(f"{args.kind} at {region}: {why}", file=sys.stderr)
            return 1
        return 0
    if args.kind not in ("button", "link", "text"):
        parser.error(f"unknown KIND {args.kind!r}: button, link or text")
    found = bands if args.command == "bands" else columns
    for band in found(image, args.kind, region):
        print(*band)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
