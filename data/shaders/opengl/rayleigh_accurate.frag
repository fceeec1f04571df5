#include "attributes.glsl"
#include "basesphere_uniforms.glsl"

in vec3 v_eyePos;
out vec4 frag_color;

const vec3 kRayleighTint = vec3(0.175, 0.41, 1.0);
const int kSamples = 16;

void main(void)
{
	vec3 dir = normalize(v_eyePos);
	vec2 segment = AtmosphereSegment(dir);
	if (segment.x >= segment.y)
		discard;
	float stride = (segment.y - segment.x) / float(kSamples);
	// Mie particles hug the ground: their scale height is the shorter one.
	float mieInvScale = geosphereAtmosInvScaleHeight * max(scaleHeight.x / max(scaleHeight.y, 1.0), 1.0);

	vec3 sum = vec3(0.0);
	float mieSum = 0.0;
	float depthR = 0.0;
	float forward = 0.0;
	for (int s = 0; s < kSamples; ++s) {
		vec3 point = dir * (segment.x + (float(s) + 0.5) * stride) - geosphereCenter;
		vec3 up = normalize(point);
		float height = max(length(point) - 1.0, 0.0);
		float densityR = geosphereAtmosFogDensity * exp(-height * geosphereAtmosInvScaleHeight) * stride * 300000.0;
		float densityM = geosphereAtmosFogDensity * exp(-height * mieInvScale) * stride * 300000.0;
		depthR += densityR;
		vec3 light = uSceneAmbient.rgb;
#if (NUM_LIGHTS > 0)
		for (int i = 0; i < NUM_LIGHTS; ++i) {
			vec3 l = normalize(uLight[i].position.xyz);
			float lit = clamp(dot(up, l) + 0.25, 0.0, 1.0);
#ifdef ECLIPSE
			lit *= Eclipse(point, l);
#endif
			light += uLight[i].diffuse.rgb * lit;
			forward = max(forward, dot(dir, l));
		}
#endif
		// What is scattered here still has to cross the air in front of it.
		vec3 through = exp(-depthR * kRayleighTint);
		sum += densityR * kRayleighTint * through * light;
		mieSum += densityM * through.g * dot(light, vec3(0.333));
	}
	vec3 color = sum * mix(vec3(1.0), atmosColor.rgb * 2.0, 0.3) * (0.75 * (1.0 + forward * forward));
	color += vec3(mieSum * 0.2 * pow(max(forward, 0.0), 8.0));
	float alpha = clamp(max(max(color.r, color.g), color.b), 0.0, 1.0);
	frag_color = vec4(color, alpha);
}
