#!/usr/bin/env python3
"""Writes data/brindel.show, the demo's show, cut to data/brindel.ogg.

The music runs at 120 beats per minute: a beat is 0.5 s, a bar 2 s.
Sections (seconds): intro 0-8, build 8-24, main 24-40, peak 40-48,
outro 48-56, ending 56-60. Each section is a "Null effect" group; inside,
"Clear screen" effects lay colour fields and "Image" effects fade the
images of data/ (made by tools/make_images) in and out on the beats.

The file is written exactly as the engine's show writer writes it, so
reading it and saving it again gives the same bytes.

Run from the repository root: python3 tools/make_show.py
"""

BEAT = 0.5
BAR = 2.0


def number(value):
    return "%f" % value


def moment(value):
    # Key moments pass through single precision before they are printed.
    import struct
    return "%f" % struct.unpack("f", struct.pack("f", value))[0]


def colour(r, g, b):
    import struct
    f = lambda v: struct.unpack("f", struct.pack("f", v))[0]
    return "%g %g %g" % (f(r), f(g), f(b))


class Effect:
    def __init__(self, name, type_name, start, duration):
        self.name, self.type, self.start, self.duration = name, type_name, start, duration
        self.properties = []  # (name, [(moment, value text)])
        self.children = []

    def prop(self, name, keys):
        self.properties.append((name, sorted(keys, key=lambda k: k[0])))
        return self

    def add(self, child):
        self.children.append(child)
        return child


def clear(name, start, duration, keys):
    return Effect(name, "Clear screen", start, duration).prop(
        "Color", [(t, colour(*c)) for t, c in keys])


def image(name, start, duration, textures, alphas):
    e = Effect(name, "Image", start, duration)
    e.prop("Image", [(t, tex) for t, tex in textures])
    e.prop("Alpha", [(t, number(a)) for t, a in alphas])
    return e


def beat_pulse(duration, high=1.0, low=0.72, offset=0.0):
    """Alpha keys that hit `high` on every beat and sag to `low` between."""
    keys = []
    t = offset
    while t < duration - 1e-6:
        keys.append((t, high))
        keys.append((t + BEAT * 0.6, low))
        t += BEAT
    keys.append((duration, high))
    return keys


def build():
    show = []

    intro = Effect("Intro", "Null effect", 0, 8)
    intro.add(clear("Intro night", 0, 8, [(0, (0, 0, 0)), (8, (0.02, 0.02, 0.08))]))
    intro.add(image("Title card", 0.5, 7.5, [(0, "title")],
                    [(0, 0), (2.5, 1), (6.5, 1), (7.5, 0)]))
    show.append(intro)

    build_ = Effect("Build", "Null effect", 8, 16)
    build_.add(clear("Build field", 0, 16, [(0, (0.05, 0, 0.12)), (16, (0.35, 0.05, 0.3))]))
    layers = build_.add(Effect("Build layers", "Null effect", 0, 16))
    layers.add(image("Gradient rise", 0, 8, [(0, "gradient")],
                     [(0, 0), (2, 1), (7, 1), (8, 0.2)]))
    layers.add(image("Plasma wake", 8, 8, [(0, "plasma")],
                     [(0, 0.2)] + [(t + 0.5, a) for t, a in beat_pulse(7.5, 1.0, 0.65)]))
    show.append(build_)

    main = Effect("Main", "Null effect", 24, 16)
    switches = [(0, "plasma"), (4, "rings"), (8, "plasma"), (12, "rings")]
    main.add(image("Main images", 0, 16, switches, beat_pulse(16, 1.0, 0.7)))
    show.append(main)

    peak = Effect("Peak", "Null effect", 40, 8)
    order = ["rings", "plasma", "gradient", "grid"]
    cuts = [(i * BEAT, order[i % len(order)]) for i in range(int(8 / BEAT))]
    peak.add(image("Peak cuts", 0, 8, cuts, [(0, 1)]))
    flashes = peak.add(Effect("Peak flashes", "Null effect", 0, 8))
    for bar in range(4):
        flashes.add(clear("Flash %d" % (bar + 1), bar * BAR, 0.15,
                          [(0, (1, 1, 1)), (0.15, (1, 0.6, 0.3))]))
    show.append(peak)

    outro = Effect("Outro", "Null effect", 48, 6)
    outro.add(image("Grid fade", 0, 6, [(0, "grid")], [(0, 1), (4, 0.8), (6, 0)]))
    show.append(outro)

    ending = Effect("Ending", "Null effect", 54, 6)
    ending.add(clear("Ending night", 0, 6, [(0, (0, 0, 0))]))
    ending.add(image("Credits", 0, 6, [(0, "credits")], [(0, 0), (1, 1), (5, 1), (6, 0)]))
    show.append(ending)
    return show


def write_effect(out, effect, depth):
    pad = " " * depth
    out.append('%s<effect name="%s" type="%s" start="%s" duration="%s" >'
               % (pad, effect.name, effect.type, number(effect.start), number(effect.duration)))
    for name, keys in effect.properties:
        if not keys:
            out.append('%s <property name="%s" />' % (pad, name))
            continue
        out.append('%s <property name="%s" >' % (pad, name))
        for t, value in keys:
            out.append('%s  <key moment="%s" value="%s" />' % (pad, moment(t), value))
        out.append('%s </property>' % pad)
    for child in effect.children:
        write_effect(out, child, depth + 1)
    out.append('%s</effect>' % pad)


def main():
    out = ['<?xml version="1.0" encoding="ISO-8859-1" ?>',
           # The music's own tempo, so the editor's grid falls on its bars.
           '<show title="brindel" music="data/brindel.ogg" bpm="%s" beatsPerBar="4" downbeat="%s" >'
           % (moment(60.0 / BEAT), moment(0.0))]
    for effect in build():
        write_effect(out, effect, 1)
    out.append('</show>')
    with open("data/brindel.show", "w", encoding="latin-1", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print("wrote data/brindel.show")


if __name__ == "__main__":
    main()
