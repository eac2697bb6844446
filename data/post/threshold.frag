// post/threshold: the bright part of iChannel0, the first pass of a bloom
// (threshold, then blur, then add; see post/add). A pixel whose luminance
// L (0.2126 r + 0.7152 g + 0.0722 b) is above threshold keeps its hue,
// scaled to the luminance above the threshold: c * (L - threshold) / L;
// darker pixels become black. Alpha is kept.
//
// Inputs:  iChannel0  the picture
// Keyed:   threshold  the luminance where the glow starts
uniform sampler2D iChannel0;
uniform float threshold;  // range 0 4 default 0.7

void main() {
  vec4 c = texture2D(iChannel0, gl_TexCoord[0].xy);
  float luminance = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
  float keep = luminance > threshold ? (luminance - threshold) / luminance : 0.0;
  gl_FragColor = vec4(c.rgb * keep, c.a);
}
