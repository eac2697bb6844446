// post/crossfade: a transition from iChannel0 to iChannel1 by mixing
// them: (1 - amount) * first + amount * second, alpha too. amount 0 shows
// the first alone, 1 the second, 0.5 the mean of the two.
//
// Inputs:  iChannel0  the first picture (say the layer of the section
//                     that ends)
//          iChannel1  the second (the section that begins)
// Keyed:   amount     how far the transition has gone, 0 to 1
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform float amount;  // range 0 1 default 0

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  gl_FragColor = mix(texture2D(iChannel0, uv), texture2D(iChannel1, uv), amount);
}
