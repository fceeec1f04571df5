#include "attributes.glsl"

out vec2 v_uv;
out vec4 v_color;

void main(void)
{
	gl_Position = uViewProjectionMatrix * vec4(a_vertex.xy, 0.0, 1.0);
	v_uv = a_uv0;
	v_color = a_color;
}
