#include "attributes.glsl"

out vec2 v_texel; // position on the face in texels

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_texel = a_uv0;
}
