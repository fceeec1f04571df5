// Shared by every program: the vertex attributes at their fixed locations, the per-draw block
// and, for lit shaders, the scene's lights.

#ifdef VERTEX_SHADER
in vec4 a_vertex;
in vec3 a_normal;
in vec4 a_color;
in vec2 a_uv0;
in vec2 a_uv1;
in vec3 a_tangent;
#ifdef USE_INSTANCING
in mat4 a_transform;
#endif
#endif

layout(std140) uniform DrawData {
	mat4 uViewMatrix;
	mat4 uViewMatrixInverse;
	mat4 uViewProjectionMatrix;
	vec4 uDiffuse;
	vec4 uSpecularShininess; // rgb specular colour, a shininess
	vec4 uEmission;
	vec4 uSceneAmbient;
};

struct Light {
	vec4 diffuse;
	vec4 specular;
	vec4 position; // w 0: a direction
};

layout(std140) uniform LightData {
	Light uLight[4];
};
