// post/picture: draws an image (iChannel0) over the whole canvas at its
// own aspect ratio, whatever the canvas's shape: the image's pixels stay
// square. With cover 1 it fills the canvas and its overflow is cut off
// evenly on two sides; with cover 0 it is shown whole, centred, and the
// bands beside it are background. zoom above 1 moves closer to the
// image's centre.
//
// With a = the canvas's width/height over the image's and uv (0 to 1
// across the canvas), the image is read at (uv - 0.5) * s / zoom + 0.5,
// where s = (min(a, 1), min(1/a, 1)) to cover and (max(a, 1), max(1/a,
// 1)) to show it whole.
//
// Inputs:  iChannel0   the image (an image's name as the key)
// Fed:     resolution, iChannelResolution[0]  the canvas's and the image's
//                      sizes in pixels
// Keyed:   cover       1 fills the canvas, 0 shows the whole image
//          zoom        the magnification
//          background  "r g b" beside an image shown whole
uniform sampler2D iChannel0;
uniform vec3 iChannelResolution[4];
uniform vec2 resolution;
uniform float cover;      // range 0 1 default 1
uniform float zoom;       // range 0.25 4 default 1
uniform vec3 background;  // default 0 0 0

void main() {
  vec2 uv = gl_TexCoord[0].xy;
  vec2 image = max(iChannelResolution[0].xy, vec2(1.0));
  float a = (resolution.x / max(resolution.y, 1.0)) / (image.x / image.y);
  vec2 s = cover >= 0.5 ? vec2(min(a, 1.0), min(1.0 / a, 1.0)) : vec2(max(a, 1.0), max(1.0 / a, 1.0));
  vec2 p = (uv - 0.5) * s / zoom + 0.5;
  bool inside = p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0;
  gl_FragColor = inside ? texture2D(iChannel0, p) : vec4(background, 1.0);
}
