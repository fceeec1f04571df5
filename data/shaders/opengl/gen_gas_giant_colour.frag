#include "attributes.glsl"

// One face of the cube: its four corner directions (x runs from v0 towards v1, y from v0
// towards v3), the noise frequency of the body's bands, the size of one texel as a fraction of
// the face, and a turn of the ramp's hue (0 keeps the ramp's own colours).
layout(std140) uniform GenColorData {
	vec3 v0;
	vec3 v1;
	vec3 v2;
	vec3 v3;
	float frequency;
	float invEdge;
	float hueAdjust;
};

uniform sampler2D permTexture; // 256 x 1: a permutation of 0..255
uniform sampler2D gradTexture; // 256 x 1: gradient directions, components mapped to [0, 1]
uniform sampler2D rampTexture; // the kind's colours from pole to pole

#ifndef FBM_OCTAVES
#define FBM_OCTAVES 4
#endif

in vec2 v_texel;
out vec4 frag_color;

float Perm(float i)
{
	return texture(permTexture, vec2((i + 0.5) / 256.0, 0.5)).r * 255.0;
}

vec3 Grad(float h)
{
	return texture(gradTexture, vec2((h + 0.5) / 256.0, 0.5)).rgb * 2.0 - 1.0;
}

vec3 Fade(vec3 t)
{
	return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

// Gradient noise in about [-1, 1] on the integer lattice hashed through the permutation.
float Noise(vec3 p)
{
	vec3 cell = mod(floor(p), 256.0);
	vec3 f = fract(p);
	vec3 u = Fade(f);

	float a = Perm(cell.x) + cell.y;
	float aa = Perm(mod(a, 256.0)) + cell.z;
	float ab = Perm(mod(a + 1.0, 256.0)) + cell.z;
	float b = Perm(mod(cell.x + 1.0, 256.0)) + cell.y;
	float ba = Perm(mod(b, 256.0)) + cell.z;
	float bb = Perm(mod(b + 1.0, 256.0)) + cell.z;

	float n000 = dot(Grad(Perm(mod(aa, 256.0))), f);
	float n100 = dot(Grad(Perm(mod(ba, 256.0))), f - vec3(1.0, 0.0, 0.0));
	float n010 = dot(Grad(Perm(mod(ab, 256.0))), f - vec3(0.0, 1.0, 0.0));
	float n110 = dot(Grad(Perm(mod(bb, 256.0))), f - vec3(1.0, 1.0, 0.0));
	float n001 = dot(Grad(Perm(mod(aa + 1.0, 256.0))), f - vec3(0.0, 0.0, 1.0));
	float n101 = dot(Grad(Perm(mod(ba + 1.0, 256.0))), f - vec3(1.0, 0.0, 1.0));
	float n011 = dot(Grad(Perm(mod(ab + 1.0, 256.0))), f - vec3(0.0, 1.0, 1.0));
	float n111 = dot(Grad(Perm(mod(bb + 1.0, 256.0))), f - vec3(1.0, 1.0, 1.0));

	return mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y), mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z);
}

float Fbm(vec3 p)
{
	float sum = 0.0;
	float amplitude = 0.5;
	for (int i = 0; i < FBM_OCTAVES; ++i) {
		sum += amplitude * Noise(p);
		p *= 2.0;
		amplitude *= 0.5;
	}
	return sum;
}

vec3 TurnHue(vec3 c, float turn)
{
	// Rotation about the grey axis by turn of a full circle.
	float angle = turn * 2.0 * PI;
	vec3 k = vec3(0.57735026);
	float cosA = cos(angle);
	return c * cosA + cross(k, c) * sin(angle) + k * dot(k, c) * (1.0 - cosA);
}

void main(void)
{
	// The face point of this fragment, as the worker-thread faces place theirs.
	vec2 uv = v_texel * invEdge;
	vec3 p = v0 + uv.x * (1.0 - uv.y) * (v1 - v0) + uv.x * uv.y * (v2 - v0) + (1.0 - uv.x) * uv.y * (v3 - v0);
	vec3 d = normalize(p);

	// Bands run along the latitude; noise bends them and stirs eddies at their edges.
	float scale = max(frequency, 0.5) * 4.0;
	float warp = Fbm(d * scale);
	float eddies = Fbm(d * scale * 4.0 + vec3(warp * 2.0));
	float band = clamp(0.5 + 0.5 * d.y + 0.06 * warp + 0.02 * eddies, 0.0, 1.0);

	vec3 colour = texture(rampTexture, vec2(band, 0.5)).rgb;
	if (hueAdjust != 0.0)
		colour = clamp(TurnHue(colour, hueAdjust), 0.0, 1.0);
	frag_color = vec4(colour, 1.0);
}
