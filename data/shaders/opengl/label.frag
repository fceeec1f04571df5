#include "attributes.glsl"

uniform sampler2D texture0;
uniform vec4 lightIntensity;

in vec2 v_uv;
in vec3 v_normal;
out vec4 frag_color;

void main(void)
{
	// The font texture holds a distance field in alpha: 0.5 is the glyph's edge.
	float distance = texture(texture0, v_uv).a;
	float width = max(fwidth(distance), 1e-4);
	float alpha = smoothstep(0.5 - width, 0.5 + width, distance);
#ifdef ALPHA_TEST
	if (alpha < 0.05)
		discard;
#endif
	vec3 light = uSceneAmbient.rgb + uEmission.rgb;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 toLight = uLight[i].position.xyz;
		float nDotL = max(dot(normalize(v_normal), normalize(toLight)), 0.0);
		light += uLight[i].diffuse.rgb * nDotL * lightIntensity[i];
	}
#endif
	frag_color = vec4(uDiffuse.rgb * clamp(light, 0.0, 1.0), uDiffuse.a * alpha);
}
