// brindel's tunnel: every pixel looks down a round tunnel whose wall is
// a checker of rings and stripes that runs towards the viewer; the far end
// glows, the rings flash on the beat. As far as `listen` says, it
// follows the music instead: the rings flash on the beat envelope, the
// far end glows with the low band, and the wall ripples with the music's
// wave (iChannel0 reading "music") and shimmers with the high band.
uniform float time;
uniform vec2 resolution;
uniform float beat;
uniform vec3 wall; // default 0.25 0.12 0.45
uniform vec3 glow; // default 0.6 0.3 0.2
uniform float speed; // range 0 8 default 0.6
uniform float twist; // range -2 2 default 0.4
uniform float pulse; // default 0.5
uniform float fade; // default 1
uniform float listen; // default 0
uniform float bass;
uniform float treble;
uniform float beatEnvelope;
uniform sampler2D iChannel0;

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
  float a = atan(p.y, p.x) / 3.1415927;
  float wave = texture2D(iChannel0, vec2(fract(a * 0.5 + 0.5), 0.75)).x - 0.5;
  float r = max(length(p) * (1.0 + listen * wave * 0.5), 0.02);
  float depth = 0.3 / r + time * speed;
  float turn = a * 4.0 + twist * depth * 0.25;
  float checker = step(0.5, fract(depth)) * 0.6 + step(0.5, fract(turn)) * 0.4;
  float kick = pulse * mix(1.0 - fract(beat), beatEnvelope, listen) * step(0.8, fract(depth));
  vec3 c = wall * (0.35 + 0.65 * checker * (1.0 + listen * (treble - 0.5) * 0.4)) * min(1.0, r * 2.2)
         + glow * (0.08 / (r + 0.05)) * (1.0 + listen * (bass - 0.6)) + kick;
  gl_FragColor = vec4(c * fade, 1.0);
}
