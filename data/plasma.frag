// brindel's plasma: four travelling sine fields summed per pixel and
// mapped between two keyed colours, brightened on every beat. As far as
// `listen` says, it follows the music instead: the kick is the beat
// envelope, the low band swells the field, and the music's spectrum
// (iChannel0 reading "music") rises along the bottom as bars.
uniform float time;
uniform vec2 resolution;
uniform float beat;
uniform vec3 low; // default 0.12 0.02 0.25
uniform vec3 high; // default 1 0.45 0.2
uniform float speed; // range 0 4 default 1
uniform float scale; // range 1 30 default 6
uniform float pulse; // default 0.5
uniform float fade; // default 1
uniform float listen; // default 0
uniform float bass;
uniform float beatEnvelope;
uniform sampler2D iChannel0;

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y * scale * (1.0 - 0.2 * listen * bass);
  float t = time * speed;
  float v = sin(p.x + t) + sin(0.7 * p.y - 1.3 * t) + sin(0.5 * (p.x + p.y) + 0.9 * t)
          + sin(length(p + vec2(sin(0.3 * t), cos(0.4 * t)) * 3.0) - t);
  float k = 0.5 + 0.5 * sin(v * 1.5707963);
  float kick = pulse * mix(1.0 - fract(beat), beatEnvelope, listen);
  // 64 bars over the lower half of the spectrum (to 11 kHz at 44100 Hz),
  // the low bins spread wider, as the ear hears them.
  vec2 uv = gl_FragCoord.xy / resolution;
  float column = (floor(uv.x * 64.0) + 0.5) / 64.0;
  float bin = column * column * 0.5;
  float bar = texture2D(iChannel0, vec2(bin, 0.25)).x;
  float lit = step(uv.y, bar * 0.35) * step(0.15, fract(uv.x * 64.0)) * listen;
  gl_FragColor = vec4((mix(low, high, k) + kick * 0.35 + lit * mix(high, vec3(1.0), uv.y * 2.0) * 0.6) * fade, 1.0);
}
