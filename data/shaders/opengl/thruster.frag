#include "attributes.glsl"

uniform sampler2D texture0;

in vec2 v_uv;
out vec4 frag_color;

void main(void)
{
	frag_color = uDiffuse * texture(texture0, v_uv);
}
