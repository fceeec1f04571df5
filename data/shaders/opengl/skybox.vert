#include "attributes.glsl"

out vec3 v_dir;

void main(void)
{
	vec4 pos = uViewProjectionMatrix * a_vertex;
	// Kept just inside the far plane whatever the projection's depth range: the sky is never
	// clipped by it and lies behind everything.
	pos.z = pos.w * 0.99999;
	gl_Position = pos;
	v_dir = a_vertex.xyz;
}
