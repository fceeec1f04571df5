#include "attributes.glsl"

layout(std140) uniform GridData {
	vec4 lineColor;
	vec4 minorLineColor;
	vec3 gridOrigin; // view space
	float gridParam; // spacing of the major lines
	vec2 halfSize;
	float lineWidth;
};

in vec2 v_uv;
out vec4 frag_color;

// 1 on a line of the given spacing, falling to 0 lineWidth pixels away.
float LineFactor(vec2 pos, float spacing)
{
	vec2 cell = pos / spacing;
	vec2 dist = abs(fract(cell - 0.5) - 0.5) / max(fwidth(cell), vec2(1e-6));
	return 1.0 - clamp(min(dist.x, dist.y) / max(lineWidth, 1e-3), 0.0, 1.0);
}

void main(void)
{
	vec2 pos = v_uv * halfSize;
	float spacing = max(gridParam, 1e-3);
	float major = LineFactor(pos, spacing);
	float minor = LineFactor(pos, spacing * 0.1);
	vec4 color = mix(minorLineColor * minor, lineColor, major);
	// Fade with distance from the centre so the edge of the grid is not seen.
	float fade = 1.0 - clamp(length(v_uv), 0.0, 1.0);
	frag_color = vec4(color.rgb, color.a * fade * max(major, minor));
}
