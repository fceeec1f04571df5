#include "attributes.glsl"

uniform sampler2D texture0;
uniform sampler2D texture1;

in vec2 v_uv;
in vec2 v_grainUv;
in vec3 v_eyePos;
in vec3 v_planetCentre;
in float v_planetRadius;
out vec4 frag_color;

// True when the ray from the point towards the light passes through the planet.
bool InPlanetShadow(vec3 dir)
{
	vec3 toCentre = v_planetCentre - v_eyePos;
	float along = dot(toCentre, dir);
	if (along <= 0.0)
		return false;
	return dot(toCentre, toCentre) - along * along < v_planetRadius * v_planetRadius;
}

void main(void)
{
	vec4 band = texture(texture0, v_uv);
	float grain = 0.8 + 0.4 * texture(texture1, v_grainUv).r;
	vec3 light = uSceneAmbient.rgb;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 dir = normalize(uLight[i].position.xyz);
		if (!InPlanetShadow(dir))
			light += uLight[i].diffuse.rgb;
	}
#else
	// Materials made before any light was set: fully lit.
	light += vec3(1.0);
#endif
	frag_color = vec4(band.rgb * grain * min(light, vec3(1.0)), band.a);
}
