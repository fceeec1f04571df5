#include "attributes.glsl"

in vec2 v_uv;
in vec4 v_color;
out vec4 frag_color;

void main(void)
{
	vec2 p = v_uv * 2.0 - 1.0;
	float r2 = dot(p, p);
	if (r2 > 1.0)
		discard;
	// Lit from the eye: the facing term is the sphere's z, 1 in the middle of the disc.
	float facing = sqrt(1.0 - r2);
	vec3 shade = v_color.rgb * mix(0.35, 1.0, facing) + uSceneAmbient.rgb * (1.0 - facing) * 0.5;
	frag_color = vec4(min(shade, vec3(1.0)), v_color.a);
}
