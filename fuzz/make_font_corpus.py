#!/usr/bin/env python3
"""Writes the seed corpus of the FreeType font codec's fuzz target: small
TrueType fonts cut from DejaVu Sans (Debian's fonts-dejavu-core), each
keeping a handful of glyphs, so that every run of the target stays fast.

  fuzz/make_font_corpus.py [FONT] [FOLDER]

The cut keeps the glyphs of "AVeé€ßü" and the blank, with their outlines,
hinting and horizontal metrics, a format 4 character map, and the "kern"
pairs among them; composite glyphs (é) keep their parts. Also written: the
same font without kerning, one cut short, and one whose glyph offsets point
past the glyph data.
"""

import os
import struct
import sys

FONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FOLDER = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "corpus",
                                                            "FontCodecFreeTypeFuzz")
KEEP = " AVe\u00e9\u20ac\u00df\u00fc"


def tables(data):
    count = struct.unpack(">H", data[4:6])[0]
    result = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        result[tag.decode("latin-1")] = data[offset:offset + length]
    return result


def cmap_lookup(cmap):
    """The Unicode format 4 subtable as a dict of code point to glyph."""
    count = struct.unpack(">H", cmap[2:4])[0]
    for i in range(count):
        platform, encoding, offset = struct.unpack(">HHI", cmap[4 + 8 * i:12 + 8 * i])
        if platform == 3 and encoding == 1:
            sub = cmap[offset:]
            segments = struct.unpack(">H", sub[6:8])[0] // 2
            ends = struct.unpack(">%dH" % segments, sub[14:14 + 2 * segments])
            base = 16 + 2 * segments
            starts = struct.unpack(">%dH" % segments, sub[base:base + 2 * segments])
            deltas = struct.unpack(">%dh" % segments, sub[base + 2 * segments:base + 4 * segments])
            range_base = base + 4 * segments
            ranges = struct.unpack(">%dH" % segments, sub[range_base:range_base + 2 * segments])
            mapping = {}
            for s in range(segments):
                for code in range(starts[s], ends[s] + 1):
                    if code == 0xFFFF:
                        continue
                    if ranges[s] == 0:
                        glyph = (code + deltas[s]) & 0xFFFF
                    else:
                        at = range_base + 2 * s + ranges[s] + 2 * (code - starts[s])
                        glyph = struct.unpack(">H", sub[at:at + 2])[0]
                        if glyph:
                            glyph = (glyph + deltas[s]) & 0xFFFF
                    if glyph:
                        mapping[code] = glyph
            return mapping
    raise SystemExit("no Unicode character map")


def glyph_data(t, glyph):
    long_offsets = struct.unpack(">h", t["head"][50:52])[0] == 1
    loca = t["loca"]
    if long_offsets:
        start, end = struct.unpack(">II", loca[4 * glyph:4 * glyph + 8])
    else:
        start, end = [2 * v for v in struct.unpack(">HH", loca[2 * glyph:2 * glyph + 4])]
    return t["glyf"][start:end]


def components(data):
    """Offsets and glyph indices of a composite glyph's parts."""
    if len(data) < 10 or struct.unpack(">h", data[0:2])[0] >= 0:
        return []
    parts = []
    at = 10
    while True:
        flags, glyph = struct.unpack(">HH", data[at:at + 4])
        parts.append((at + 2, glyph))
        at += 4 + (4 if flags & 1 else 2)
        if flags & 8:
            at += 2
        elif flags & 0x40:
            at += 4
        elif flags & 0x80:
            at += 8
        if not flags & 0x20:
            return parts


def cmap4(mapping):
    codes = sorted(mapping)
    segments = [(c, c, (mapping[c] - c) & 0xFFFF) for c in codes] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    body = struct.pack(">HHHH", 2 * n, 0, 0, 0)
    body += b"".join(struct.pack(">H", e) for _, e, _ in segments) + b"\0\0"
    body += b"".join(struct.pack(">H", s) for s, _, _ in segments)
    body += b"".join(struct.pack(">H", d) for _, _, d in segments)
    body += b"\0\0" * n
    sub = struct.pack(">HHH", 4, 6 + len(body), 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def build(t, keep_kerning=True):
    old_map = cmap_lookup(t["cmap"])
    order = [0]
    for ch in KEEP:
        order.append(old_map[ord(ch)])
    i = 0
    while i < len(order):
        for _, part in components(glyph_data(t, order[i])):
            if part not in order:
                order.append(part)
        i += 1
    new_id = {old: new for new, old in enumerate(order)}

    glyf = b""
    offsets = []
    for old in order:
        data = bytearray(glyph_data(t, old))
        for at, part in components(bytes(data)):
            data[at:at + 2] = struct.pack(">H", new_id[part])
        while len(data) % 4:
            data += b"\0"
        offsets.append(len(glyf))
        glyf += bytes(data)
    offsets.append(len(glyf))
    loca = b"".join(struct.pack(">I", o) for o in offsets)

    metrics_count = struct.unpack(">H", t["hhea"][34:36])[0]
    hmtx = b""
    for old in order:
        if old < metrics_count:
            hmtx += t["hmtx"][4 * old:4 * old + 4]
        else:
            last = t["hmtx"][4 * (metrics_count - 1):4 * metrics_count - 2]
            at = 4 * metrics_count + 2 * (old - metrics_count)
            hmtx += last + t["hmtx"][at:at + 2]

    head = bytearray(t["head"])
    head[8:12] = b"\0\0\0\0"
    head[50:52] = struct.pack(">h", 1)
    hhea = bytearray(t["hhea"])
    hhea[34:36] = struct.pack(">H", len(order))
    maxp = bytearray(t["maxp"])
    maxp[4:6] = struct.pack(">H", len(order))

    mapping = {ord(ch): new_id[old_map[ord(ch)]] for ch in KEEP}
    out = {"head": bytes(head), "hhea": bytes(hhea), "maxp": bytes(maxp), "hmtx": hmtx, "loca": loca,
           "glyf": glyf, "cmap": cmap4(mapping), "post": struct.pack(">IIhhIIIII", 0x30000, 0, 0, 0, 0, 0, 0, 0, 0)}
    for tag in ("cvt ", "fpgm", "prep", "OS/2"):
        if tag in t:
            out[tag] = t[tag]
    if keep_kerning and "kern" in t:
        kern = t["kern"]
        pairs_count = struct.unpack(">H", kern[10:12])[0]
        pairs = []
        for p in range(pairs_count):
            left, right, value = struct.unpack(">HHh", kern[18 + 6 * p:24 + 6 * p])
            if left in new_id and right in new_id:
                pairs.append((new_id[left], new_id[right], value))
        pairs.sort()
        body = struct.pack(">HHHH", len(pairs), 0, 0, 0) + b"".join(struct.pack(">HHh", *p) for p in pairs)
        out["kern"] = struct.pack(">HH", 0, 1) + struct.pack(">HHH", 0, 6 + len(body), 1) + body
    return out


def write_font(out):
    tags = sorted(out)
    header = struct.pack(">IHHHH", 0x10000, len(tags), 0, 0, 0)
    offset = 12 + 16 * len(tags)
    directory = b""
    body = b""
    for tag in tags:
        data = out[tag]
        directory += struct.pack(">4sIII", tag.encode("latin-1"), 0, offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return header + directory + body


def main():
    with open(FONT, "rb") as f:
        source = tables(f.read())
    os.makedirs(FOLDER, exist_ok=True)
    cut = build(source)
    font = write_font(cut)
    broken = dict(cut)
    broken["loca"] = cut["loca"][:4] + struct.pack(">I", 0x7FFFFFF0) * (len(cut["loca"]) // 4 - 1)
    files = {
        "kerned.ttf": font,
        "unkerned.ttf": write_font(build(source, keep_kerning=False)),
        "truncated.ttf": font[:len(font) // 2],
        "badoffsets.ttf": write_font(broken),
    }
    for name, data in files.items():
        with open(os.path.join(FOLDER, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


main()
