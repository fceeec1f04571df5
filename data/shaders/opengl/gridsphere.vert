#include "attributes.glsl"

out vec3 v_position;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_position = a_vertex.xyz;
}
