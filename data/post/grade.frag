// post/grade: a colour grade by lift, gamma and gain, channel by channel.
// lift raises the blacks (a black channel becomes lift, white stays),
// gain scales the result, and gamma bends the midtones (above 1 brighter,
// below 1 darker):
//   out = pow(max(gain * (c + lift * (1 - c)), 0), 1 / gamma)
// The defaults (lift 0 0 0, gamma 1 1 1, gain 1 1 1) leave the picture as
// it is. Alpha is kept.
//
// Inputs:  iChannel0  the picture
// Keyed:   lift, gamma, gain  "r g b" each
uniform sampler2D iChannel0;
uniform vec3 lift;   // default 0 0 0
uniform vec3 gamma;  // default 1 1 1
uniform vec3 gain;   // default 1 1 1

void main() {
  vec4 c = texture2D(iChannel0, gl_TexCoord[0].xy);
  vec3 lifted = gain * (c.rgb + lift * (1.0 - c.rgb));
  gl_FragColor = vec4(pow(max(lifted, 0.0), 1.0 / max(gamma, 0.001)), c.a);
}
