#include "attributes.glsl"
#include "basesphere_uniforms.glsl"

// The faces of the gas giant's texture are laid out for a lookup whose z axis points the other
// way, so the direction's z is turned round before sampling.
uniform samplerCube texture0;

in vec3 v_eyePos;
in vec3 v_normal;
in vec3 v_dir;
out vec4 frag_color;

void main(void)
{
	vec3 n = normalize(v_normal);
	vec3 albedo = texture(texture0, vec3(v_dir.x, v_dir.y, -v_dir.z)).rgb;
	vec3 p = v_eyePos * geosphereInvRadius; // eye space, body radii

	vec3 light = uSceneAmbient.rgb;
#if (NUM_LIGHTS > 0)
	vec3 surface = p - geosphereCenter;
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 l = normalize(uLight[i].position.xyz);
		float lit = max(dot(n, l), 0.0);
#ifdef ECLIPSE
		lit *= Eclipse(surface, l);
#endif
		light += uLight[i].diffuse.rgb * lit;
	}
#endif
	vec3 color = albedo * light;

#ifdef ATMOSPHERE
	// Haze toward the limb: the air between the eye and the cloud tops.
	vec2 segment = AtmosphereSegment(normalize(p));
	float through = max(min(segment.y, length(p)) - segment.x, 0.0);
	float haze = 1.0 - exp(-through * geosphereAtmosFogDensity * 20000.0);
	color = mix(color, atmosColor.rgb * light, clamp(haze, 0.0, 0.5));
#endif

	frag_color = vec4(color, 1.0);
}
