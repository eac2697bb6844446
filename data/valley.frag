// The valley's surface (see valley.vs, which works out the colours): land
// or water, split where the height crosses the water's level, and faded
// by its alpha into what lies behind; the terrain style blends with "src
// alpha" over "one minus src alpha".
const float waterLevel = 1.2;  // as in valley.vs

varying float height;
varying vec3 land;
varying vec3 river;
varying float fade;

void main() {
  float water = clamp((waterLevel - height) * 6.0, 0.0, 1.0);
  gl_FragColor = vec4(mix(land, river, water), fade);
}
