#include "attributes.glsl"

layout(std140) uniform GridData {
	vec4 lineColor;
	vec4 minorLineColor;
	float gridParam; // degrees between lines
	float lineWidth;
};

in vec3 v_position;
out vec4 frag_color;

void main(void)
{
	vec3 p = normalize(v_position);
	vec2 angles = degrees(vec2(atan(p.z, p.x), asin(clamp(p.y, -1.0, 1.0))));
	vec2 cell = angles / max(gridParam, 1e-3);
	vec2 dist = abs(fract(cell - 0.5) - 0.5) / max(fwidth(cell), vec2(1e-6));
	float line = 1.0 - clamp(min(dist.x, dist.y) / max(lineWidth, 1e-3), 0.0, 1.0);
	vec4 color = mix(minorLineColor, lineColor, line);
	frag_color = vec4(color.rgb, color.a * line);
}
