// brindel's plasma: four travelling sine fields summed per pixel and
// mapped between two keyed colours, brightened on every beat.
uniform float time;
uniform vec2 resolution;
uniform float beat;
uniform vec3 low; // default 0.12 0.02 0.25
uniform vec3 high; // default 1 0.45 0.2
uniform float speed; // range 0 4 default 1
uniform float scale; // range 1 30 default 6
uniform float pulse; // default 0.5
uniform float fade; // default 1

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y * scale;
  float t = time * speed;
  float v = sin(p.x + t) + sin(0.7 * p.y - 1.3 * t) + sin(0.5 * (p.x + p.y) + 0.9 * t)
          + sin(length(p + vec2(sin(0.3 * t), cos(0.4 * t)) * 3.0) - t);
  float k = 0.5 + 0.5 * sin(v * 1.5707963);
  float kick = pulse * (1.0 - fract(beat));
  gl_FragColor = vec4((mix(low, high, k) + kick * 0.35) * fade, 1.0);
}
