#include "attributes.glsl"

out vec3 v_eyePos;
out vec3 v_normal;
out vec3 v_dir; // direction from the body's centre, in the body's own axes

void main(void)
{
	gl_Position = uViewProjectionMatrix * a_vertex;
	v_eyePos = (uViewMatrix * a_vertex).xyz;
	v_normal = normalize(mat3(uViewMatrix) * a_normal);
	v_dir = a_normal;
}
