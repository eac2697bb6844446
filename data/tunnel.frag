// brindel's tunnel: every pixel looks down a round tunnel whose wall is
// a checker of rings and stripes that runs towards the viewer; the far end
// glows, the rings flash on the beat.
uniform float time;
uniform vec2 resolution;
uniform float beat;
uniform vec3 wall; // default 0.25 0.12 0.45
uniform vec3 glow; // default 0.6 0.3 0.2
uniform float speed; // range 0 8 default 0.6
uniform float twist; // range -2 2 default 0.4
uniform float pulse; // default 0.5
uniform float fade; // default 1

void main() {
  vec2 p = (gl_FragCoord.xy - 0.5 * resolution) / resolution.y;
  float r = max(length(p), 0.02);
  float a = atan(p.y, p.x) / 3.1415927;
  float depth = 0.3 / r + time * speed;
  float turn = a * 4.0 + twist * depth * 0.25;
  float checker = step(0.5, fract(depth)) * 0.6 + step(0.5, fract(turn)) * 0.4;
  float kick = pulse * (1.0 - fract(beat)) * step(0.8, fract(depth));
  vec3 c = wall * (0.35 + 0.65 * checker) * min(1.0, r * 2.2) + glow * (0.08 / (r + 0.05)) + kick;
  gl_FragColor = vec4(c * fade, 1.0);
}
