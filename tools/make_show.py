#!/usr/bin/env python3
"""Writes data/brindel.show, the demo's show, cut to data/brindel.ogg.

The music runs at 120 beats per minute: a beat is 0.5 s, a bar 2 s.
Sections (seconds), each a "Null effect" group that starts on a bar (one
that leads into the next plays a second longer, under it):
  intro   0-8   the tunnel (data/tunnel.frag), half lit from the first
                frame, under the title, set in the font data/title.font;
                the bright parts bloom
  build   8-24  crossfading in: a lit fly-over of the valley terrain
                (data/valley.terrain, made by tools/make_terrain) along
                its river, a keyed camera easing in and out, the sky and
                the light warming
  main   24-40  wiping in from the left: the plasma (data/plasma.frag),
                its colours changing every four bars, listening to the
                music: kicked by its beat envelope, swelling with its low
                band, the spectrum rising as bars along the bottom; over
                its second half the knot (data/knot.glb, a glTF model
                made by tools/make_model) turns in front of it
  peak   40-48  cut in on the drop: the fast tunnel, listening to the
                music (its rings flashing on the beat envelope, its far
                end glowing with the low band, its wall rippling with the
                wave and shimmering with the high band), and on every second
                beat one of the images of data/ (tools/make_images) cut in
                over it for a beat at its own aspect ratio; a white flash
                on every bar; feedback trails and bloom over it all
  outro  48-56  crossfading in: the valley again, the camera climbing
                away as the light and the sky go dark
  ending 56-60  wiping up: the credits as text, drifting up, and greetings
                with accents in DejaVu Sans, drawn from the font file
Where one section leads into the next they overlap by a second, and a
transition of data/post (crossfade or wipe) mixes the canvas with the
other section's layer (see TRANSITION below); the drop into the peak is
a cut on the beat. The intro and the peak draw into layers of their own
("Intro picture", "Peak picture") for their bloom: post/threshold, then
post/blur along x and along y at a quarter of the size, then post/add;
the peak's glow also leaves feedback trails (post/trails). Pictures are
drawn at their own aspect ratio by post/picture.
Everything but the peak's pictures is drawn live, every frame.

The file is written exactly as the engine's show writer writes it, so
reading it and saving it again gives the same bytes: every property an
effect lists is written, in the effect's own order (a shader effect's
uniforms in the order its program declares them), keys sorted by time.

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


def vector(*values):
    # Vectors are written as colours are: "%g" of single precision floats.
    import struct
    f = lambda v: struct.unpack("f", struct.pack("f", v))[0]
    return " ".join("%g" % f(v) for v in values)


class Effect:
    def __init__(self, name, type_name, start, duration):
        self.name, self.type, self.start, self.duration = name, type_name, start, duration
        self.properties = []  # (name, [(moment, value text, interpolation or None)])
        self.children = []

    def prop(self, name, keys):
        keys = [tuple(k) + (None,) * (3 - len(k)) for k in keys]
        self.properties.append((name, sorted(keys, key=lambda k: k[0])))
        return self

    def add(self, child):
        self.children.append(child)
        return child


def clear(name, start, duration, keys):
    return Effect(name, "Clear screen", start, duration).prop(
        "Color", [(k[0], colour(*k[1])) + tuple(k[2:]) for k in keys])


def image(name, start, duration, textures, alphas):
    e = Effect(name, "Image", start, duration)
    e.prop("Image", [(t, tex) for t, tex in textures])
    e.prop("Alpha", [(k[0], number(k[1])) + tuple(k[2:]) for k in alphas])
    return e


# What each program reads and declares: the iChannel samplers its text
# names, and its uniforms in its order after the fed ones (time,
# resolution, beat, iChannelResolution, and the music's bass, mid, treble,
# level and beatEnvelope): (name, is a colour).
PROGRAMS = {
    "tunnel": ((0,), [("wall", True), ("glow", True), ("speed", False), ("twist", False), ("pulse", False),
                      ("fade", False), ("listen", False)]),
    "plasma": ((0,), [("low", True), ("high", True), ("speed", False), ("scale", False), ("pulse", False),
                      ("fade", False), ("listen", False)]),
    "post/threshold": ((0,), [("threshold", False)]),
    "post/blur": ((0,), [("vertical", False), ("radius", False)]),
    "post/add": ((0, 1), [("intensity", False)]),
    "post/trails": ((0, 1), [("decay", False), ("zoom", False)]),
    "post/crossfade": ((0, 1), [("amount", False)]),
    "post/wipe": ((0, 1), [("amount", False), ("angle", False), ("softness", False)]),
    "post/picture": ((0,), [("cover", False), ("zoom", False), ("background", True)]),
    "post/vignette": ((0,), [("strength", False), ("radius", False), ("softness", False)]),
    "post/chromatic": ((0,), [("amount", False)]),
    "post/grade": ((0,), [("lift", True), ("gamma", True), ("gain", True)]),
}


def shader(name, start, duration, program, uniforms, inputs=None):
    """uniforms: name -> keys [(t, value[, interpolation])]; a colour's value is a tuple.
    inputs: channel number -> what it reads ("canvas", "previous", a layer's or an image's name)."""
    inputs = inputs or {}
    channels, declared = PROGRAMS[program]
    e = Effect(name, "Shader", start, duration)
    e.prop("Program", [(0, program)])
    for i in range(4):
        if i in channels or i in inputs:
            e.prop("iChannel%d" % i, [(0, inputs[i])] if i in inputs else [])
    for uniform, is_colour in declared:
        keys = uniforms.get(uniform, [])
        text = (lambda v: colour(*v)) if is_colour else number
        e.prop(uniform, [(k[0], text(k[1])) + tuple(k[2:]) for k in keys])
    return e


def layer(name, start, duration, size="", blend=(), opacity=()):
    """A Layer; blend: keys [(t, mode)], opacity: keys [(t, value[, interpolation])]."""
    e = Effect(name, "Layer", start, duration)
    e.prop("Size", [(0, size)] if size else [])
    e.prop("Format", [])
    e.prop("Blend", list(blend))
    e.prop("Opacity", [(k[0], number(k[1])) + tuple(k[2:]) for k in opacity])
    return e


def bloom(section, start, duration, picture, threshold, intensity, trails=None):
    """The bloom of the layer named picture, drawn into the canvas: its bright
    part (post/threshold) blurred at a quarter of the canvas's size along x
    and along y (post/blur), then added to it (post/add). With trails
    (decay, zoom), the glow also leaves feedback trails (post/trails reading
    the glow layer's own previous frame), which cost little at that size."""
    glow = section.add(layer(section.name + " glow", start, duration, "0.25", [(0, "none")]))
    glow.add(shader(section.name + " bright", 0, duration, "post/threshold",
                    {"threshold": [(0, threshold)]}, {0: picture}))
    glow.add(shader(section.name + " blur x", 0, duration, "post/blur",
                    {"vertical": [(0, 0)], "radius": [(0, 1)]}, {0: "canvas"}))
    glow.add(shader(section.name + " blur y", 0, duration, "post/blur",
                    {"vertical": [(0, 1)], "radius": [(0, 1)]}, {0: "canvas"}))
    if trails:
        glow.add(shader(section.name + " trails", 0, duration, "post/trails",
                        {"decay": [(0, trails[0])], "zoom": [(0, trails[1])]}, {0: "canvas", 1: glow.name}))
    section.add(shader(section.name + " bloom", start, duration, "post/add",
                       {"intensity": intensity}, {0: picture, 1: glow.name}))


# Where one section leads into the next, they overlap by TRANSITION
# seconds, and a transition of data/post (crossfade or wipe) mixes the
# two: one of them draws into the canvas as it always does, the other
# draws into a layer of its own (its picture), and the transition reads
# the canvas and that layer. The one that reads must come later in the
# show's tree, so that the canvas holds the other's frame: the intro
# stands after the build and the peak after the outro, as these two keep
# their pictures in layers for their bloom anyway. A section that draws
# into the canvas costs no extra pass for its picture.
TRANSITION = 1.0


def transition(section, start, program, first, second, uniforms):
    """A transition in section from start on, over TRANSITION s: program
    (post/crossfade or post/wipe) from the picture first to second, each
    "canvas" or a layer's name."""
    keys = {"amount": [(0, 0, "smooth"), (TRANSITION, 1)]}
    keys.update(uniforms)
    name = section.name + (" in" if start == 0 else " out")
    section.add(shader(name, start, TRANSITION, program, keys, {0: first, 1: second}))


def scene(name, start, duration, model, camera, target, fov, light, light_colour):
    e = Effect(name, "Scene", start, duration)
    e.prop("Model", [(0, model)])
    e.prop("Camera position", [(k[0], vector(*k[1])) + tuple(k[2:]) for k in camera])
    e.prop("Camera target", [(k[0], vector(*k[1])) + tuple(k[2:]) for k in target])
    e.prop("Field of view", [(k[0], number(k[1])) + tuple(k[2:]) for k in fov])
    e.prop("Light position", [(k[0], vector(*k[1])) + tuple(k[2:]) for k in light])
    e.prop("Light color", [(k[0], colour(*k[1])) + tuple(k[2:]) for k in light_colour])
    return e


def text(name, start, duration, words, position, size, alphas, color=(1, 1, 1), alignment="center",
         spacing=None, font="title"):
    e = Effect(name, "Text", start, duration)
    e.prop("Text", [(0, words.replace("\n", "&#10;"))])
    # The big font made by tools/make_font, sharp at these sizes, or a font
    # file drawn at run time.
    e.prop("Font", [(0, font)])
    # One position, or keys [(t, (x, y)[, interpolation])] for text that moves:
    # the first line's baseline. The title font's baseline lies 0.26 of its
    # height below the middle of its glyphs, so a line whose glyphs centre
    # on y stands on y - 0.26 * size.
    keys = [(0, position)] if not isinstance(position[0], tuple) else position
    e.prop("Position", [(k[0], vector(*k[1])) + tuple(k[2:]) for k in keys])
    e.prop("Size", [(0, number(size))])
    e.prop("Color", [(0, colour(*color))])
    e.prop("Alpha", [(k[0], number(k[1])) + tuple(k[2:]) for k in alphas])
    e.prop("Alignment", [(0, alignment)])
    e.prop("Line spacing", [] if spacing is None else [(0, number(spacing))])
    return e


def build():
    show = []

    # Build, bars 5-12: over the valley along its river, crossfaded in from
    # the intro (which stands after it in the tree; see TRANSITION). The
    # camera eases in and out of its path and turns smoothly between the
    # bends; every two bars it passes a key. It plays on under the main
    # section's first second.
    build_ = Effect("Build", "Null effect", 8, 16 + TRANSITION)
    build_.add(clear("Build sky", 0, 16 + TRANSITION, [(0, (0.05, 0.03, 0.12)), (12, (0.35, 0.16, 0.28)),
                                                      (16, (0.6, 0.3, 0.25))]))
    build_.add(scene(
        "Valley flight", 0, 16 + TRANSITION, "valley",
        [(0, (0, 20, 58), "ease-in"), (4, (4, 16, 30)), (8, (-4, 14, 4)), (12, (3, 16, -22)),
         (16, (0, 28, -50), "linear"), (17, (0, 30, -56))],
        [(0, (0, 8, 30), "smooth"), (4, (-2, 6, 6), "smooth"), (8, (4, 6, -18), "smooth"),
         (12, (-3, 7, -44), "smooth"), (16, (0, 4, -70)), (17, (0, 4, -76))],
        [(0, 60), (14, 60, "ease-in-out"), (16, 70)],
        [(0, (-40, 30, 20)), (16, (40, 20, -40))],
        [(0, (0.7, 0.6, 1.0)), (12, (1.0, 0.8, 0.6)), (16, (1.0, 0.7, 0.45))]))
    show.append(build_)

    # Intro, bars 1-4: the tunnel is there from the first frame, already
    # half lit, and brightens with the pad over the first bar; the title
    # rises on bar 2, the line under it on bar 3, both gone by bar 5. The
    # picture glows: its bright parts bloom. Over the build's first second
    # it crossfades into the valley.
    intro = Effect("Intro", "Null effect", 0, 8 + TRANSITION)
    picture = intro.add(layer("Intro picture", 0, 8 + TRANSITION, blend=[(0, "none")]))
    picture.add(shader("Intro tunnel", 0, 8 + TRANSITION, "tunnel", {
        "wall": [(0, (0.25, 0.12, 0.45)), (8, (0.45, 0.2, 0.6))],
        "glow": [(0, (0.6, 0.3, 0.2))],
        "speed": [(0, 0.6)],
        "twist": [(0, 0.4), (8, 1.2)],
        "pulse": [(0, 0)],
        "fade": [(0, 0.5, "ease-out"), (2, 1), (7, 1), (8, 0.35)],
    }))
    picture.add(text("Title", 2, 6, "brindel", (0.5, 0.468), 0.2,
                     [(0, 0, "ease-out"), (2, 1), (4.5, 1, "ease-in"), (5.5, 0)], (1, 0.9, 0.75)))
    picture.add(text("Subtitle", 4, 4, "a real-time demo", (0.5, 0.3644), 0.06,
                     [(0, 0, "ease-out"), (1, 1), (2.5, 1, "ease-in"), (3.5, 0)], (0.8, 0.7, 1)))
    bloom(intro, 0, 8, picture.name, 0.45, [(0, 1.0), (2, 1.6), (7.5, 1.6), (8, 0.8)])
    transition(intro, 8, "post/crossfade", picture.name, "canvas", {})
    show.append(intro)

    # Main, bars 13-20: the plasma wipes in from the left over the valley,
    # listening to the music (the beat envelope kicks it, the low band
    # swells it, the spectrum rises along the bottom); its colours change
    # at bar 17 and it zooms out through the last bar.
    main = Effect("Main", "Null effect", 24, 16)
    picture = main.add(layer("Main picture", 0, 16, blend=[(0, "none"), (TRANSITION, "normal")]))
    picture.add(shader("Plasma", 0, 16, "plasma", {
        "low": [(0, (0.12, 0.02, 0.25)), (7.5, (0.12, 0.02, 0.25)), (8, (0.02, 0.15, 0.2))],
        "high": [(0, (1, 0.45, 0.2)), (7.5, (1, 0.45, 0.2)), (8, (0.9, 0.85, 0.3))],
        "speed": [(0, 1), (8, 1.6)],
        "scale": [(0, 6), (14, 9, "ease-in"), (16, 20)],
        "pulse": [(0, 0.6)],
        "fade": [(0, 1), (15.5, 1), (16, 0.6)],
        "listen": [(0, 1)],
    }, {0: "music"}))
    # Over the second half, the knot (data/knot.glb, made by
    # tools/make_model) turns in front of the plasma, lit from above.
    picture.add(scene(
        "Knot", 8, 8, "knot",
        [(0, (0, 1, 4.5), "smooth"), (4, (3.2, 2.4, 2.6), "smooth"), (8, (-1.5, 3, 3.8))],
        [(0, (0, 0, 0))],
        [(0, 50)],
        [(0, (5, 8, 6))],
        [(0, (1, 0.95, 0.85))]))
    transition(main, 0, "post/wipe", "canvas", picture.name, {"angle": [(0, 0)], "softness": [(0, 0.15)]})
    show.append(main)

    # Outro, bars 25-28: crossfaded in from the peak (which stands after
    # it), the valley from above, the camera climbing away while the light
    # and the sky go dark with the music. It plays on under the ending's
    # first second.
    outro = Effect("Outro", "Null effect", 48, 8 + TRANSITION)
    outro.add(clear("Outro sky", 0, 8 + TRANSITION, [(0, (0.5, 0.25, 0.3)), (8, (0.04, 0.02, 0.05))]))
    outro.add(scene(
        "Valley farewell", 0, 8 + TRANSITION, "valley",
        [(0, (30, 24, 40), "ease-out"), (8, (10, 70, 70))],
        [(0, (0, 2, 0), "smooth"), (8, (0, 0, -10))],
        [(0, 55)],
        [(0, (30, 25, -40))],
        [(0, (1, 0.7, 0.5), "ease-in"), (8, (0.05, 0.03, 0.03))]))
    show.append(outro)

    # Peak, bars 21-24: cut in hard on the drop (on the beat, with the
    # first flash). The fast tunnel runs through, listening to the music
    # (rings on the beat envelope, glow on the low band, the wall rippling
    # with the wave and shimmering with the high band), and on every second beat
    # one of the pictures cuts in over it for a beat, at its own aspect
    # ratio; a white flash on every bar. The bright parts bloom and leave
    # glowing trails that grow out from the centre as they fade. Over the
    # outro's first second it crossfades into the valley.
    peak = Effect("Peak", "Null effect", 40, 8 + TRANSITION)
    picture = peak.add(layer("Peak picture", 0, 8 + TRANSITION, blend=[(0, "none")]))
    picture.add(shader("Peak tunnel", 0, 8 + TRANSITION, "tunnel", {
        "wall": [(0, (0.9, 0.35, 0.2)), (4, (0.3, 0.5, 1.0))],
        "glow": [(0, (1, 0.9, 0.6))],
        "speed": [(0, 3)],
        "twist": [(0, -1.5), (8, 1.5)],
        "pulse": [(0, 1)],
        "fade": [(0, 1)],
        "listen": [(0, 1)],
    }, {0: "music"}))
    order = ["rings", "plasma", "gradient", "grid"]
    cuts = picture.add(Effect("Peak cuts", "Null effect", 0, 8))
    for i in range(int(8 / BEAT / 2)):
        cuts.add(shader("Cut %d" % (i + 1), (2 * i + 1) * BEAT, BEAT, "post/picture", {"cover": [(0, 1)]},
                        {0: order[i % len(order)]}))
    flashes = picture.add(Effect("Peak flashes", "Null effect", 0, 8))
    for bar in range(4):
        flashes.add(clear("Flash %d" % (bar + 1), bar * BAR, 0.15,
                          [(0, (1, 1, 1)), (0.15, (1, 0.6, 0.3))]))
    bloom(peak, 0, 8, picture.name, 0.7, [(0, 1.0)], trails=(0.86, 1.03))
    transition(peak, 8, "post/crossfade", picture.name, "canvas", {})
    show.append(peak)

    # Ending, bars 29-30: the night wipes up over the valley and the
    # credits drift up while the last chord dies away.
    ending = Effect("Ending", "Null effect", 56, 4)
    picture = ending.add(layer("Ending picture", 0, 4, blend=[(0, "none"), (TRANSITION, "normal")]))
    picture.add(clear("Ending night", 0, 4, [(0, (0, 0, 0))]))
    picture.add(text("Credits", 0, 4,
                     "brindel\n\nmusic, pictures, valley and type\nmade by its own tools\nrunning live on Tovel",
                     ((0, (0.5, 0.6218)), (4, (0.5, 0.7418))), 0.07,
                     [(0, 0, "ease-out"), (0.5, 1), (3, 1, "ease-in"), (4, 0)], (0.9, 0.85, 1), spacing=1.4))
    # Greetings in DejaVu Sans (Debian's fonts-dejavu-core), drawn at run
    # time with its accents.
    picture.add(text("Greetings", 0.5, 3.5, "grüße, salut à tous, ¡hola!", (0.5, 0.1), 0.05,
                     [(0, 0, "ease-out"), (0.5, 1), (2.5, 1, "ease-in"), (3.5, 0)], (1, 0.8, 0.6),
                     font="/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 48"))
    transition(ending, 0, "post/wipe", "canvas", picture.name, {"angle": [(0, 90)], "softness": [(0, 0.3)]})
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
        for t, value, interpolation in keys:
            extra = ' interpolation="%s"' % interpolation if interpolation and interpolation != "linear" else ""
            out.append('%s  <key moment="%s" value="%s"%s />' % (pad, moment(t), value, extra))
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
