#include "attributes.glsl"

uniform sampler2D texture0;

in vec2 v_uv;
in vec4 v_color;
out vec4 frag_color;

void main(void)
{
	vec4 color = v_color * texture(texture0, v_uv);
#ifdef ALPHA_TEST
	if (color.a <= 0.0)
		discard;
#endif
	frag_color = color;
}
