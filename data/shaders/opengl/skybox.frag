#include "attributes.glsl"

uniform samplerCube texture0;

in vec3 v_dir;
out vec4 frag_color;

void main(void)
{
	vec3 sky = texture(texture0, normalize(v_dir)).rgb;
	frag_color = vec4(sky * uDiffuse.rgb * uEmission.rgb, 1.0);
}
