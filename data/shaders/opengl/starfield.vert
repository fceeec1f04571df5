#include "attributes.glsl"

out vec4 v_color;

void main(void)
{
	vec4 pos = uViewProjectionMatrix * a_vertex;
	pos.z = pos.w * 0.99998;
	gl_Position = pos;
	// A star's size (0 to 1, brighter is larger) spans one to four pixels.
	gl_PointSize = 1.0 + 3.0 * clamp(a_normal.x, 0.0, 1.0);
	v_color = a_color;
}
