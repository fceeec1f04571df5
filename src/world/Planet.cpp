#include "world/Planet.h"

#include "core/Random.h"
#include "core/SimplexNoise.h"
#include "galaxy/SystemBody.h"

#include <cmath>

Planet::Planet(SystemBody *sbody) :
	TerrainBody(sbody)
{
	InitParams(sbody);
}

Planet::Planet(const Json &jsonObj, Space *space) :
	TerrainBody(jsonObj, space)
{
	InitParams(GetSystemBody());
}

void Planet::InitParams(const SystemBody *sbody)
{
	m_surfaceGravity = sbody->CalcSurfaceGravity();
	m_atmosphereRadius = sbody->GetAtmRadius() + sbody->GetRadius();
	SetPhysRadius(std::max(m_maxFeatureRadius + 1000.0, m_atmosphereRadius));
	if (sbody->ringsMaxRadius != fixed())
		SetClipRadius(sbody->ringsMaxRadius.ToDouble() * sbody->GetRadius());
	else
		SetClipRadius(GetPhysRadius());
}

void Planet::GetAtmosphericState(double dist, double *outPressure, double *outDensity) const
{
	if (dist >= m_atmosphereRadius) {
		*outPressure = *outDensity = 0.0;
		return;
	}
	const SystemBody *sbody = GetSystemBody();
	const double altitude = dist - sbody->GetRadius();
	if (altitude < 0.0) {
		*outPressure = sbody->GetAtmSurfacePressure();
		*outDensity = sbody->atmosDensity.ToDouble();
		return;
	}
	*outPressure = sbody->GetAtmPressure(altitude);
	*outDensity = sbody->GetAtmDensity(altitude, *outPressure);
}

std::vector<uint8_t> Planet::MakeRingTextureData(const SystemBody *sbody)
{
	std::vector<uint8_t> data(size_t(kRingTextureRows) * kRingTextureColumns * 4, 0);
	const float inner = float(sbody->ringsMinRadius.ToDouble());
	const float outer = float(sbody->ringsMaxRadius.ToDouble());
	const float k = float(sbody->GetRadius() * double(outer - inner) / 15000000.0);
	const uint32_t seed = sbody->seed + 4609837u;
	Random rng(&seed, 1);
	const double offset = double(rng.Int32()) / 4294967296.0 * 2048.0;
	const Color base = sbody->ringsBaseColor;
	const float norm = std::pow(float(std::log1p(1.0)), 0.25f);
	for (int row = 1; row < kRingTextureRows - 1; ++row) {
		const double t = double(row) * 0.00390625 * double(k);
		const double u = SimplexNoise(5.0 * t, offset, 0.0);
		const double w = SimplexNoise(10.0 * t, offset, 0.0);
		const float s = float(0.25 + 0.6 * u + 0.15 * w);
		// Where the noise dips below zero the band is a gap.
		if (!(s >= 0.0f))
			continue;
		const float a = std::pow(float(std::log1p(double(s))), 0.25f) / norm;
		const uint8_t texel[4] = {
			uint8_t(unsigned(int64_t(a * float(base.r)) & 0xff)),
			uint8_t(unsigned(int64_t(a * float(base.g)) & 0xff)),
			uint8_t(unsigned(int64_t(a * float(base.b)) & 0xff)),
			uint8_t(unsigned(int64_t((0.25f * a + 0.75f) * float(base.a)) & 0xff)),
		};
		for (int col = 0; col < kRingTextureColumns; ++col)
			std::copy(texel, texel + 4, &data[(size_t(row) * kRingTextureColumns + col) * 4]);
	}
	return data;
}

void Planet::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::PLANET,
		[](const Json &jsonObj, Space *space) -> Body * { return new Planet(jsonObj, space); });
}
