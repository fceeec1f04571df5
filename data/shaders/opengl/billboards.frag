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
	frag_color = uDiffuse * texture(texture0, uv);
}
