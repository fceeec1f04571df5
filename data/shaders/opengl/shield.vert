#include "attributes.glsl"

out vec3 v_position; // model space, where the hits are given
out vec3 v_eyePosition;
out vec3 v_normal;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_position = a_vertex.xyz;
	v_eyePosition = (uViewMatrix * a_vertex).xyz;
	v_normal = normalize(mat3(uViewMatrix) * a_normal);
}
