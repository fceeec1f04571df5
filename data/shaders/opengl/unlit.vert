#include "attributes.glsl"

#ifdef TEXTURE0
out vec2 v_uv;
#endif
#ifdef VERTEXCOLOR
out vec4 v_color;
#endif

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
#ifdef TEXTURE0
	v_uv = a_uv0;
#endif
#ifdef VERTEXCOLOR
	v_color = a_color;
#endif
}
