#include "attributes.glsl"

out vec2 v_uv;
out vec3 v_normal;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_uv = a_uv0;
	v_normal = normalize(mat3(uViewMatrix) * a_normal);
}
