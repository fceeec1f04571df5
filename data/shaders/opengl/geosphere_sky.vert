#include "attributes.glsl"

out vec3 v_eyePos;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_eyePos = (uViewMatrix * a_vertex).xyz;
}
