// tovelLighting
// The valley's vertex stage (with valley.frag, through valley.program and
// the terrain style purple.style). The terrain's grid arrives in world
// units: y is up, water lies at y = 1.2 (tools/make_terrain carves the
// river's bed below it), and the grid is centred on the origin.
//
// Everything is worked out per vertex, which is far cheaper than per
// pixel on a software rasterizer at 1280x720: the land's colour by height
// and slope, lit by the scene's light; the water's colour, lit as a level
// surface; and the fade into whatever was drawn behind the terrain (the
// sky) with the distance from the eye and near the grid's rim, so that
// neither the far end nor the square edge of the grid shows. valley.frag
// picks land or water where the height crosses the water's level, so the
// shore runs smoothly across the grid's cells.
//
// Water is drawn as a flat surface: a vertex below the water's level is
// lifted to it, so the river keeps one level however its bed runs.
const float waterLevel = 1.2;

const float fogDistance = 95.0;  // where half of the surface is left
const float rimStart = 58.0;     // the rim fade, from the centre in x and z
const float rimEnd = 78.0;

// Sand at the water's edge, grass up the lower slopes, rock where the
// slope is steep (the normal's y below about 0.9), snow on high ground.
const vec3 deep = vec3(0.05, 0.16, 0.26);
const vec3 sand = vec3(0.58, 0.5, 0.36);
const vec3 grass = vec3(0.2, 0.34, 0.14);
const vec3 meadow = vec3(0.36, 0.42, 0.2);
const vec3 rock = vec3(0.36, 0.31, 0.33);
const vec3 snow = vec3(0.9, 0.92, 1.0);
// A cool fill from the sky above, beside the scene's own light.
const vec3 skyFill = vec3(0.2, 0.19, 0.26);

varying float height;  // world y, before the lift for water
varying vec3 land;     // lit
varying vec3 river;    // lit
varying float fade;    // the surface's alpha

void main() {
  vec4 position = gl_Vertex;
  height = position.y;
  position.y = max(position.y, waterLevel);
  vec3 P = vec3(gl_ModelViewMatrix * position);
  vec3 N = normalize(gl_NormalMatrix * gl_Normal);
  vec3 level = normalize(gl_NormalMatrix * vec3(0.0, 1.0, 0.0));

  float slope = 1.0 - gl_Normal.y;  // 0 flat, about 0.3 at 45 degrees
  float h = gl_Vertex.y;
  // A little grain across the ground, so that wide fields are not flat.
  float grain = 0.9 + 0.1 * sin(h * 3.1 + gl_Vertex.x * 1.7 + sin(gl_Vertex.z * 0.9) * 2.0) *
                          sin(gl_Vertex.z * 1.3 + gl_Vertex.x * 0.4);
  vec3 ground = mix(grass, meadow, smoothstep(3.0, 10.0, h));
  ground = mix(ground, rock, smoothstep(0.06, 0.14, slope));
  ground = mix(sand, ground, smoothstep(1.5, 2.3, h));
  ground = mix(ground, snow, smoothstep(14.0, 17.0, h - slope * 20.0));
  land = ground * grain * (ambient(P) + diffuse(P, N) + skyFill * (0.6 + 0.4 * gl_Normal.y));

  // Water mirrors the light: a glint towards it and more of the sky's
  // brightness at grazing angles.
  float grazing = pow(1.0 - max(dot(normalize(-P), level), 0.0), 4.0);
  river = deep * (ambient(P) + diffuse(P, level) + skyFill) + specular(P, level, 40.0) * 0.8 +
          vec3(0.25, 0.3, 0.4) * grazing;

  float distance2 = dot(P, P);
  fade = exp2(-distance2 / (fogDistance * fogDistance)) *
         (1.0 - smoothstep(rimStart, rimEnd, length(gl_Vertex.xz)));
  gl_Position = gl_ModelViewProjectionMatrix * position;
}
