#include "attributes.glsl"

in vec3 v_eyePos;
in vec3 v_normal;
out vec4 frag_color;

void main(void)
{
	vec3 toEye = normalize(-v_eyePos);
	float facing = abs(dot(normalize(v_normal), toEye));
	float rim = pow(1.0 - facing, 2.0);
	frag_color = vec4(uDiffuse.rgb, uDiffuse.a * clamp(0.15 + rim, 0.0, 1.0));
}
