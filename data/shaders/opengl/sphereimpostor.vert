#include "attributes.glsl"

out vec2 v_uv;
out vec4 v_color;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_uv = a_uv0;
	v_color = a_color;
}
