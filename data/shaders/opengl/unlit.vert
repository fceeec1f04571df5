#include "attributes.glsl"

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
}
