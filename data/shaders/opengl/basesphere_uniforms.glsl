// The per-frame block of a planet sphere (192 bytes), shared by its surface and sky shaders.
// Positions are in units of the body's radius, in eye space.

layout(std140) uniform BaseSphereData {
	vec3 geosphereCenter; // the body centre
	float geosphereRadius; // metres
	float geosphereInvRadius; // 1 / the radius of the eye space's units
	float geosphereAtmosTopRad; // outer radius of the atmosphere
	float geosphereAtmosFogDensity;
	float geosphereAtmosInvScaleHeight;
	vec4 atmosColor;
	vec3 coefficientsR; // Rayleigh
	vec3 coefficientsM; // Mie
	vec2 scaleHeight; // Rayleigh, Mie (metres)
	vec3 shadowCentreX; // up to three occulting bodies
	vec3 shadowCentreY;
	vec3 shadowCentreZ;
	vec3 srad; // occulter radius
	vec3 lrad; // light radius
	vec3 sdivlrad; // occulter radius / light radius
};

uniform int NumShadows;

// The fraction of a light of direction l that reaches point p (relative to the body centre)
// past the occulting bodies. A shadow's centre is its occulter's offset from the light's axis
// through the body centre, across the light (the camera keeps only occulters between the body
// and the light), so a point's distance from the occulter's axis is measured across the light.
float Eclipse(vec3 p, vec3 l)
{
	float light = 1.0;
	for (int i = 0; i < NumShadows && i < 3; ++i) {
		vec3 toCentre = vec3(shadowCentreX[i], shadowCentreY[i], shadowCentreZ[i]) - p;
		float apart = length(toCentre - dot(toCentre, l) * l);
		// 0 deep in the shadow, 1 clear of the penumbra.
		float edge = clamp((apart - srad[i] + lrad[i]) / max(2.0 * lrad[i], 1e-6), 0.0, 1.0);
		float umbra = 1.0 - min(sdivlrad[i] * sdivlrad[i], 1.0);
		light *= mix(umbra, 1.0, edge);
	}
	return light;
}

// Where a ray from the eye along dir enters and leaves the atmosphere, cut short by the
// planet's surface; x > y when it misses the shell.
vec2 AtmosphereSegment(vec3 dir)
{
	float b = dot(dir, geosphereCenter);
	float c = dot(geosphereCenter, geosphereCenter);
	float outer = b * b - c + geosphereAtmosTopRad * geosphereAtmosTopRad;
	if (outer <= 0.0)
		return vec2(1.0, 0.0);
	float root = sqrt(outer);
	vec2 segment = vec2(max(b - root, 0.0), b + root);
	float inner = b * b - c + 1.0;
	if (inner > 0.0) {
		float surface = b - sqrt(inner);
		if (surface > 0.0)
			segment.y = min(segment.y, surface);
	}
	return segment;
}
