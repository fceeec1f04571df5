#include "attributes.glsl"

// The draw command's parameter: 0 for every command of ImGui's own, which keeps the UI on the
// near plane, in front of everything the scene drew (depth is reversed: cleared to 0, GREATER
// passes). A draw list that places labels among a 3-D scene gives its commands their depth.
uniform float shaderParam;

out vec2 v_uv;
out vec4 v_color;

void main(void)
{
	float depth = shaderParam == 0.0 ? 1.0 : shaderParam;
	gl_Position = uViewProjectionMatrix * vec4(a_vertex.xy, depth, 1.0);
	v_uv = a_uv0;
	v_color = a_color;
}
