// post/trails: feedback trails. Each pixel is the brighter of the picture
// now and the effect's own previous frame faded by decay: max(now,
// decay * before), channel by channel. A white frame followed by black
// ones leaves decay^n after n frames, so trails last about 1 / (1 - decay)
// frames whatever the picture. zoom above 1 makes the trail grow out from
// the centre as it fades (the previous frame is read zoom times closer to
// the centre), below 1 shrink into it.
//
// Inputs:  iChannel0  the picture now (the canvas before the effect)
//          iChannel1  this effect's own previous frame (black at first)
// Keyed:   decay      what is left of the trail after a frame
//          zoom       how much the trail grows a frame
uniform sampler2D iChannel0;
uniform sampler2D iChannel1;
uniform float decay;  // range 0 1 default 0.9
uniform float zoom;   // range 0.9 1.1 default 1

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec4 now = texture2D(iChannel0, uv);
  vec4 before = texture2D(iChannel1, (uv - 0.5) / zoom + 0.5);
  gl_FragColor = max(now, before * decay);
}
