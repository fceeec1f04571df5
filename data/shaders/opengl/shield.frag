#include "attributes.glsl"

// Up to eight hits: model-space position and the fraction of its second gone by.
layout(std140) uniform ShieldData {
	vec4 uHits[8];
	vec4 uShieldState; // x strength (0 to 1), y cooldown
};
uniform int numHits;

in vec3 v_position;
in vec3 v_eyePosition;
in vec3 v_normal;
out vec4 frag_color;

void main(void)
{
	// A faint rim where the surface turns away from the viewer while the shield recovers.
	float facing = abs(dot(normalize(v_normal), normalize(-v_eyePosition)));
	float glow = pow(1.0 - facing, 3.0) * clamp(uShieldState.y, 0.0, 1.0) * 0.5;
	// Each hit is a ring of light that spreads from where it struck and fades over its second.
	for (int i = 0; i < numHits && i < 8; ++i) {
		float age = clamp(uHits[i].w, 0.0, 1.0);
		float radius = 1.0 + 3.0 * age;
		float d = distance(v_position, uHits[i].xyz);
		glow += (1.0 - age) * (1.0 - smoothstep(0.0, radius, d));
	}
	glow = clamp(glow, 0.0, 1.0);
	// Blue when strong, turning red as the shield weakens.
	vec3 colour = mix(vec3(1.0, 0.25, 0.1), vec3(0.3, 0.65, 1.0), clamp(uShieldState.x, 0.0, 1.0));
	frag_color = vec4(colour, glow);
}
