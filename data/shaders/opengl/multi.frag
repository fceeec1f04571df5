#include "attributes.glsl"

uniform sampler2D diffuse;

in vec3 v_normal;
in vec2 v_uv;
out vec4 frag_color;

void main(void)
{
	vec4 color = uDiffuse;
#ifdef TEXTURE0
	color *= texture(diffuse, v_uv);
#endif
#ifdef ALPHA_TEST
	if (color.a < 0.5)
		discard;
#endif
	vec3 n = normalize(v_normal);
	if (!gl_FrontFacing)
		n = -n;
	vec3 light = uSceneAmbient.rgb + uEmission.rgb;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 dir = normalize(uLight[i].position.xyz);
		light += uLight[i].diffuse.rgb * max(dot(n, dir), 0.0);
	}
#else
	// Materials made before any light was set: a light at the eye.
	light += vec3(max(n.z, 0.0));
#endif
	frag_color = vec4(color.rgb * min(light + vec3(0.15), vec3(1.0)), color.a);
}
