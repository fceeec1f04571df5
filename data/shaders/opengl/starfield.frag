#include "attributes.glsl"

#ifdef TEXTURE0
uniform sampler2D texture0;
#endif

in vec4 v_color;
out vec4 frag_color;

void main(void)
{
	vec4 c = v_color * vec4(uEmission.rgb, 1.0);
#ifdef TEXTURE0
	c *= texture(texture0, gl_PointCoord);
#endif
	frag_color = c;
}
