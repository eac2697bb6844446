// post/chromatic: chromatic aberration, as a lens that bends red and blue
// apart towards the picture's rim. Green is read where the pixel is; red
// is read amount times the offset from the centre farther out, blue as
// far in: at uv (0 to 1 across the canvas), red from uv + (uv - 0.5) *
// amount and blue from uv - (uv - 0.5) * amount. The centre is unchanged,
// and so is a flat field.
//
// Inputs:  iChannel0  the picture
// Keyed:   amount     the split, as a fraction of the offset from the
//                     centre
uniform sampler2D iChannel0;
uniform float amount;  // range 0 0.1 default 0.01

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec2 offset = (uv - 0.5) * amount;
  vec4 c = texture2D(iChannel0, uv);
  gl_FragColor = vec4(texture2D(iChannel0, uv + offset).r, c.g, texture2D(iChannel0, uv - offset).b, c.a);
}
