#include "attributes.glsl"

in vec4 v_color;
out vec4 frag_color;

void main(void)
{
	float mottle = dot(v_color.rgb, vec3(0.299, 0.587, 0.114));
	vec3 color = uEmission.rgb * (0.85 + 0.3 * mottle) + uSceneAmbient.rgb * 0.1;
	frag_color = vec4(clamp(color, 0.0, 1.0), 1.0);
}
