#include "attributes.glsl"

#ifdef TEXTURE0
out vec2 v_uv;
#endif

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
#ifdef TEXTURE0
	v_uv = a_uv0;
#endif
}
