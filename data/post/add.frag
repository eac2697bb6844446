// post/add: iChannel0 with intensity times iChannel1 added, the last pass
// of a bloom: iChannel0 is the picture (the canvas before the effect),
// iChannel1 the layer that holds its blurred bright part (post/threshold,
// then post/blur along x and along y). The inputs may differ in size: both
// are read across the whole canvas. Alpha is iChannel0's.
//
// Inputs:  iChannel0  the picture
//          iChannel1  what to add (linear filtering when it is smaller)
// Keyed:   intensity  how much of iChannel1
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform float intensity;  // range 0 4 default 1

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec4 base = texture2D(iChannel0, uv);
  gl_FragColor = vec4(base.rgb + intensity * texture2D(iChannel1, uv).rgb, base.a);
}
