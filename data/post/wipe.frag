// post/wipe: a transition from iChannel0 to iChannel1 by a straight edge
// that sweeps across the canvas. The edge moves along the direction angle
// gives (0 degrees: from the left to the right, 90: from the bottom up);
// where it has passed the second picture shows. amount 0 shows the first
// picture everywhere, 1 the second everywhere; softness widens the edge
// into a blend, as a fraction of the canvas (0 is a hard edge).
//
// With p the pixel's place along the direction, 0 where the sweep starts
// and 1 where it ends (uv measured from the centre and scaled so the
// canvas's far corner is 1), the second picture's share is
//   1 - smoothstep(e, e + softness, p), e = amount * (1 + softness) - softness
//
// Inputs:  iChannel0  the first picture
//          iChannel1  the second
// Keyed:   amount     how far the wipe has gone, 0 to 1
//          angle      the direction it goes, degrees
//          softness   the width of the edge
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform float amount;    // range 0 1 default 0
uniform float angle;     // range 0 360 default 0
uniform float softness;  // range 0 0.5 default 0.05

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  float turn = radians(angle);
  vec2 direction = vec2(cos(turn), sin(turn));
  float reach = 0.5 * (abs(direction.x) + abs(direction.y));
  float p = dot(uv - 0.5, direction) / (2.0 * reach) + 0.5;
  float e = amount * (1.0 + softness) - softness;
  float second = softness > 0.0 ? 1.0 - smoothstep(e, e + softness, p) : (p < e ? 1.0 : 0.0);
  gl_FragColor = mix(texture2D(iChannel0, uv), texture2D(iChannel1, uv), second);
}
