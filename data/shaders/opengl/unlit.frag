#include "attributes.glsl"

out vec4 frag_color;

void main(void)
{
	frag_color = uDiffuse;
}
