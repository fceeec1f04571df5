#include "attributes.glsl"

out vec3 v_normal;
out vec2 v_uv;

void main(void)
{
#ifdef USE_INSTANCING
	gl_Position = uViewProjectionMatrix * a_transform * a_vertex;
	v_normal = normalize(mat3(uViewMatrix * a_transform) * a_normal);
#else
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_normal = normalize(mat3(uViewMatrix) * a_normal);
#endif
	v_uv = a_uv0;
}
