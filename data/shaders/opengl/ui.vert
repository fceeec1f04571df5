#include "attributes.glsl"

out vec2 v_uv;
out vec4 v_color;

void main(void)
{
	// On the near plane: depth is reversed (cleared to 0, GREATER passes), so the UI stays in
	// front of everything the scene drew.
	gl_Position = uViewProjectionMatrix * vec4(a_vertex.xy, 1.0, 1.0);
	v_uv = a_uv0;
	v_color = a_color;
}
