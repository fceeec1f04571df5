#include "attributes.glsl"

out vec4 v_color;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_color = a_color;
}
