#include "attributes.glsl"

#ifdef TEXTURE0
uniform sampler2D texture0;
in vec2 v_uv;
#endif
#ifdef VERTEXCOLOR
in vec4 v_color;
#endif

out vec4 frag_color;

void main(void)
{
#ifdef TEXTURE0
	frag_color = uDiffuse * texture(texture0, v_uv);
#else
	frag_color = uDiffuse;
#endif
#ifdef VERTEXCOLOR
	frag_color *= v_color;
#endif
}
