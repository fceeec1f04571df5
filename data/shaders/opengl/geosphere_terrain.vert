#include "attributes.glsl"

out vec3 v_eyePos;
out vec3 v_normal;
out vec4 v_color;
out vec2 v_uv;

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_eyePos = (uViewMatrix * a_vertex).xyz;
	v_normal = normalize(mat3(uViewMatrix) * a_normal);
	v_color = a_color;
	v_uv = a_uv0;
}
