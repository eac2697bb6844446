// post/vignette: darkens iChannel0 towards the corners. With r the
// distance from the centre in units of half the canvas's diagonal (0 at
// the centre, 1 in the corners, measured in uv, so the shape follows the
// canvas), each pixel is multiplied by
//   1 - strength * smoothstep(radius - softness, radius, r)
// so everything within radius - softness of the centre is unchanged and
// the corners are darkened by strength where radius is at most 1. Alpha
// is kept.
//
// Inputs:  iChannel0  the picture
// Keyed:   strength   how much darker the corners get, 0 to 1
//          radius     where the darkening is complete
//          softness   how far inwards it fades out
uniform sampler2D iChannel0;
uniform float strength;  // range 0 1 default 0.5
uniform float radius;    // range 0 1.5 default 1
uniform float softness;  // range 0.01 1.5 default 0.6

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  float r = length(uv - 0.5) / 0.70710678;
  vec4 c = texture2D(iChannel0, uv);
  gl_FragColor = vec4(c.rgb * (1.0 - strength * smoothstep(radius - softness, radius, r)), c.a);
}
