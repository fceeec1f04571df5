#include "attributes.glsl"

layout(std140) uniform GridData {
	vec4 lineColor;
	vec4 minorLineColor;
	vec3 gridOrigin; // view space
	float gridParam; // spacing of the major lines
	vec2 halfSize;
	float lineWidth;
};

in vec2 v_uv; // position in the grid's plane, in the units of the model (metres)
out vec4 frag_color;

// 1 on a line of the given spacing, falling to 0 lineWidth pixels away. Lines closer together
// than a few pixels fade out rather than filling the plane.
float LineFactor(vec2 pos, float spacing)
{
	vec2 cell = pos / spacing;
	vec2 perPixel = max(fwidth(cell), vec2(1e-6));
	vec2 dist = abs(fract(cell - 0.5) - 0.5) / perPixel;
	float line = 1.0 - clamp(min(dist.x, dist.y) / max(lineWidth, 1e-3), 0.0, 1.0);
	float cellPixels = 1.0 / max(perPixel.x, perPixel.y);
	return line * clamp((cellPixels - 3.0) / 6.0, 0.0, 1.0);
}

void main(void)
{
	vec2 pos = v_uv;
	float spacing = max(gridParam, 1e-3);
	float major = LineFactor(pos, spacing);
	float minor = 0.5 * LineFactor(pos, spacing * 0.1);
	vec4 color = mix(minorLineColor * minor, lineColor, major);
	// Fade with distance from the centre so the edge of the grid is not seen: 0 at the quad's
	// edge, whatever its size.
	float fade = 1.0 - clamp(length(pos / max(halfSize, vec2(1e-6))), 0.0, 1.0);
	frag_color = vec4(color.rgb, color.a * fade * max(major, minor));
}
