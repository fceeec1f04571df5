#include "attributes.glsl"
#include "basesphere_uniforms.glsl"

in vec3 v_eyePos;
out vec4 frag_color;

// Relative scattering of red, green and blue light by molecules (the fourth power of 1/wavelength).
const vec3 kRayleighTint = vec3(0.175, 0.41, 1.0);

void main(void)
{
	vec3 dir = normalize(v_eyePos);
	vec2 segment = AtmosphereSegment(dir);
	if (segment.x >= segment.y)
		discard;
	float t = clamp(dot(dir, geosphereCenter), segment.x, segment.y);
	vec3 lowest = dir * t - geosphereCenter;
	vec3 up = normalize(lowest);
	float height = max(length(lowest) - 1.0, 0.0);
	float depth = (segment.y - segment.x) * geosphereAtmosFogDensity * exp(-height * geosphereAtmosInvScaleHeight) * 300000.0;

	vec3 light = uSceneAmbient.rgb;
	float forward = 0.0;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 l = normalize(uLight[i].position.xyz);
		float lit = clamp(dot(up, l) + 0.25, 0.0, 1.0);
#ifdef ECLIPSE
		lit *= Eclipse(lowest, l);
#endif
		light += uLight[i].diffuse.rgb * lit;
		forward = max(forward, dot(dir, l));
	}
#endif
	// Rayleigh: blue scattered everywhere; Mie: a white glow toward the light.
	vec3 rayleigh = (vec3(1.0) - exp(-depth * kRayleighTint)) * (0.75 * (1.0 + forward * forward));
	float mie = (1.0 - exp(-depth * 0.2)) * pow(max(forward, 0.0), 8.0);
	vec3 color = (rayleigh * mix(kRayleighTint, atmosColor.rgb, 0.5) + vec3(mie)) * light;
	float alpha = clamp(max(max(color.r, color.g), color.b), 0.0, 1.0);
	frag_color = vec4(color, alpha);
}
