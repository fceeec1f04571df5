#include "attributes.glsl"

uniform sampler2D texture0;
uniform float coordDownScale;

in vec2 v_cell;
out vec4 frag_color;

void main(void)
{
#ifdef USE_SPRITE_ATLAS
	vec2 uv = v_cell + gl_PointCoord * coordDownScale;
#else
	vec2 uv = gl_PointCoord;
#endif
	// Drawn with additive blending, which ignores alpha: weigh the colour by it here so that only
	// the glow shows and not the whole atlas cell.
	vec4 c = uDiffuse * texture(texture0, uv);
	frag_color = vec4(c.rgb * c.a, c.a);
}
