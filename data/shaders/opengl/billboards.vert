#include "attributes.glsl"

out vec2 v_cell;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	gl_PointSize = a_normal.z;
	v_cell = a_normal.xy;
}
