uniform float a, b; // range -2 5
uniform highp vec3 tint;
#version 110
uniform float bad // range 3 1
;
/* uniform float hidden; */
