// post/blur: one pass of a separable Gaussian blur of iChannel0 (run it
// twice, once with vertical 0 and once with vertical 1, for a round blur).
// Nine taps with the binomial weights 1 8 28 56 70 56 28 8 1 (out of 256),
// radius output pixels apart: the weights add up to 1, so a flat field
// stays as it is and the sum over the picture is kept (away from its
// edges, where the input's wrapping decides). Run in a layer of half or a
// quarter of the canvas's size, the same taps spread two or four times as
// far across the picture, for no more work.
//
// Inputs:  iChannel0  the picture to blur (linear filtering for a radius
//                     that is not a whole number)
// Fed:     resolution  the output's size in pixels
// Keyed:   vertical    0 blurs along x, 1 along y (the nearer of the two)
//          radius      the distance between taps in output pixels
uniform sampler2D iChannel0;
uniform vec2 resolution;
uniform float vertical;  // range 0 1 default 0
uniform float radius;    // range 0 8 default 1

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec2 stride = (vertical < 0.5 ? vec2(radius, 0.0) : vec2(0.0, radius)) / resolution;
  vec4 sum = texture2D(iChannel0, uv) * (70.0 / 256.0);
  sum += (texture2D(iChannel0, uv + stride) + texture2D(iChannel0, uv - stride)) * (56.0 / 256.0);
  sum += (texture2D(iChannel0, uv + 2.0 * stride) + texture2D(iChannel0, uv - 2.0 * stride)) * (28.0 / 256.0);
  sum += (texture2D(iChannel0, uv + 3.0 * stride) + texture2D(iChannel0, uv - 3.0 * stride)) * (8.0 / 256.0);
  sum += (texture2D(iChannel0, uv + 4.0 * stride) + texture2D(iChannel0, uv - 4.0 * stride)) * (1.0 / 256.0);
  gl_FragColor = sum;
}
