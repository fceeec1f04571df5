#include "attributes.glsl"

out vec2 v_uv;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_uv = a_uv0;
}
