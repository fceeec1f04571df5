#include "attributes.glsl"
#include "basesphere_uniforms.glsl"

uniform sampler2D texture0; // fine detail, near
uniform sampler2D texture1; // coarse detail, far
uniform float PatchDetailFrequency; // 2^(deepest level - this patch's level)

in vec3 v_eyePos;
in vec3 v_normal;
in vec4 v_color;
in vec2 v_uv;
out vec4 frag_color;

// How much of a detail texture repeated at uv may show: a repeat that spans only a few dozen
// pixels on the screen shows as a regular hatching across the land (a tiled texture seen from
// orbit), so the texture fades to its mean grey before it gets that small.
float DetailVisible(vec2 uv)
{
	float perPixel = max(length(dFdx(uv)), length(dFdy(uv))); // repeats per pixel
	float period = 1.0 / max(perPixel, 1e-6); // pixels per repeat
	return smoothstep(64.0, 256.0, period);
}

void main(void)
{
	vec3 n = normalize(v_normal);
	vec3 p = v_eyePos * geosphereInvRadius; // eye space, body radii
	float distance = length(p);

	// Fine detail fades into the coarse one with distance; both are centred on grey, which is
	// what each of them gives where its repeats are too small to draw.
	vec2 uvNear = v_uv * PatchDetailFrequency;
	vec2 uvFar = uvNear * 0.0625;
	float near = mix(0.5, texture(texture0, uvNear).r, DetailVisible(uvNear));
	float far = mix(0.5, texture(texture1, uvFar).r, DetailVisible(uvFar));
	float detail = mix(near, far, clamp(distance * 4.0, 0.0, 1.0));
	vec3 albedo = v_color.rgb * (0.7 + 0.6 * detail);

	vec3 light = uSceneAmbient.rgb;
	vec3 specular = vec3(0.0);
#if (NUM_LIGHTS > 0)
	vec3 surface = p - geosphereCenter;
	for (int i = 0; i < NUM_LIGHTS; ++i) {
		vec3 l = normalize(uLight[i].position.xyz);
		float lit = max(dot(n, l), 0.0);
#ifdef ECLIPSE
		lit *= Eclipse(surface, l);
#endif
		light += uLight[i].diffuse.rgb * lit;
#ifdef TERRAIN_WITH_WATER
		// Open water: blue clearly above red and green.
		float water = step(v_color.r + 0.1, v_color.b) * step(v_color.g + 0.05, v_color.b);
		vec3 h = normalize(l - normalize(v_eyePos));
		specular += water * lit * uLight[i].specular.rgb * pow(max(dot(n, h), 0.0), 64.0);
#endif
	}
#endif
	vec3 color = albedo * light + specular;

#ifdef TERRAIN_WITH_LAVA
	// Molten rock glows by itself, lit or not.
	float lava = clamp((v_color.r - max(v_color.g, v_color.b)) * 2.0 - 0.6, 0.0, 1.0);
	color += vec3(1.0, 0.35, 0.05) * lava;
#endif

#ifdef ATMOSPHERE
	// Haze: the air between the eye and the surface, thickest near the ground.
	vec2 segment = AtmosphereSegment(normalize(p));
	float through = max(min(segment.y, distance) - segment.x, 0.0);
	float haze = 1.0 - exp(-through * geosphereAtmosFogDensity * 20000.0);
	vec3 skyLight = uSceneAmbient.rgb;
#if (NUM_LIGHTS > 0)
	for (int i = 0; i < NUM_LIGHTS; ++i)
		skyLight += uLight[i].diffuse.rgb * max(dot(normalize(p - geosphereCenter), normalize(uLight[i].position.xyz)) + 0.2, 0.0);
#endif
	color = mix(color, atmosColor.rgb * skyLight, clamp(haze, 0.0, 0.6));
#endif

	frag_color = vec4(color, 1.0);
}
