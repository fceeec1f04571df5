#include "attributes.glsl"
#include "basesphere_uniforms.glsl"

in vec3 v_eyePos;
out vec4 frag_color;

// Light reaching a point of the air at `up` (unit, from the body centre).
vec3 SkyLight(vec3 point, vec3 up)
{
	vec3 light = uSceneAmbient.rgb;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 l = normalize(uLight[i].position.xyz);
		float lit = clamp(dot(up, l) + 0.25, 0.0, 1.0);
#ifdef ECLIPSE
		lit *= Eclipse(point, l);
#endif
		light += uLight[i].diffuse.rgb * lit;
	}
#endif
	return light;
}

void main(void)
{
	vec3 dir = normalize(v_eyePos);
	vec2 segment = AtmosphereSegment(dir);
	if (segment.x >= segment.y)
		discard;
	// The air is densest where the ray passes lowest.
	float t = clamp(dot(dir, geosphereCenter), segment.x, segment.y);
	vec3 lowest = dir * t - geosphereCenter;
	float height = max(length(lowest) - 1.0, 0.0);
	float density = geosphereAtmosFogDensity * exp(-height * geosphereAtmosInvScaleHeight);
	float alpha = 1.0 - exp(-(segment.y - segment.x) * density * 300000.0);
	vec3 color = atmosColor.rgb * SkyLight(lowest, normalize(lowest));
	frag_color = vec4(color, clamp(alpha, 0.0, 1.0));
}
