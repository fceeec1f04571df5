#include "attributes.glsl"

out vec2 v_uv;
out vec2 v_grainUv;
out vec3 v_eyePos;
out vec3 v_planetCentre;
out float v_planetRadius;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_uv = a_uv0;
	// The grain follows the ring's plane, a few texture repeats across one planet radius.
	v_grainUv = a_vertex.xz * 4.0;
	v_eyePos = (uViewMatrix * a_vertex).xyz;
	v_planetCentre = (uViewMatrix * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
	v_planetRadius = length(uViewMatrix[0].xyz);
}
