/*
 * Turns a SystemBody into the numbers and colours a terrain is generated from, and reads the
 * body's optional height map. The constructor does the work in one pass: it converts units, loads
 * the map, derives the maximum height, then draws one random value and eleven palettes from a
 * generator seeded with the body's seed. A map is decoded and checked as a whole before the
 * terrain takes over its fields, so a rejected one leaves them at null and zero. The sampling code
 * afterwards only reads this state.
 */
#include "terrain/Terrain.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "galaxy/SystemBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
	constexpr double kEarthRadius = 6378135.0;
	constexpr double kSolRadius = 6.955e8;
	constexpr double kEarthMass = 5.9742e24;
	constexpr double kSolMass = 1.98892e30;

	// Two 16-bit sizes take 4 bytes; the scaled layout adds two 8-byte doubles, which makes 20.
	constexpr uint64_t kPlainHeaderSize = 4;
	constexpr uint64_t kScaledHeaderSize = 20;

	bool UsesSolarUnits(const SystemBody *body)
	{
		// A body with no super type is measured in solar units, just like a star.
		const SystemBody::BodySuperType st = body->GetSuperType();
		return st == SystemBody::SUPERTYPE_NONE || st == SystemBody::SUPERTYPE_STAR;
	}

	double Clamp01(double v)
	{
		return std::clamp(v, 0.0, 1.0);
	}

	// max(x, y) that gives y when the two are equal.
	double MaxOrSecond(double x, double y)
	{
		return x > y ? x : y;
	}

	uint16_t ReadU16(const char *p)
	{
		const auto *b = reinterpret_cast<const unsigned char *>(p);
		// Assembled from single bytes, low byte first, so neither the host's byte order nor the
		// alignment of p matters: the bytes 34 12 (hex) give 0x1234.
		return uint16_t(b[0] | (b[1] << 8));
	}

	double ReadDouble(const char *p)
	{
		uint64_t bits = 0;
		// Starts at the last byte, which is the most significant one in the file; memcpy then
		// reinterprets the finished bits without breaking the aliasing rules.
		for (int i = 7; i >= 0; --i)
			bits = (bits << 8) | reinterpret_cast<const unsigned char *>(p)[i];
		double d;
		std::memcpy(&d, &bits, sizeof d);
		return d;
	}

	// An index from a floating-point position, floored and clamped to [0, last]; NaN gives 0.
	uint32_t FloorIndex(double x, uint32_t last)
	{
		const double f = std::floor(x);
		// The negated comparison also catches NaN. Both range tests must precede the cast, because
		// converting an out-of-range double to an integer is undefined.
		if (!(f >= 0.0))
			return 0;
		if (f >= double(last))
			return last;
		return uint32_t(f);
	}
} // namespace

namespace TerrainDetail {

	HeightMap DecodeHeightMap(const char *data, uint64_t size, uint32_t type, HeightMapError &error)
	{
		HeightMap map;
		error = HeightMapError::None;
		if (type != 0 && type != 1) {
			error = HeightMapError::UnknownType;
			return map;
		}
		const uint64_t headerSize = type == 0 ? kPlainHeaderSize : kScaledHeaderSize;
		if (size < headerSize) {
			error = HeightMapError::Truncated;
			return map;
		}
		if (type == 0) {
			map.width = ReadU16(data);
			map.height = ReadU16(data + 2);
		} else {
			map.height = ReadU16(data);
			map.width = ReadU16(data + 2);
			map.scale = ReadDouble(data + 4);
			map.offset = ReadDouble(data + 12);
		}
		// At most 65535 × 65535, which fits 32 bits; the byte count does not.
		const uint32_t count = map.width * map.height;
		// The sizes stay in the returned map, so that the caller can log which of them was 0.
		if (count == 0) {
			error = HeightMapError::Empty;
			return map;
		}
		// The subtraction cannot wrap, since the size was checked against the header above. Bytes
		// after the last sample are accepted and ignored.
		if (size - headerSize < uint64_t(count) * 2) {
			error = HeightMapError::Truncated;
			return map;
		}
		if (type == 1 && !(std::isfinite(map.scale) && std::isfinite(map.offset))) {
			error = HeightMapError::NotFinite;
			return map;
		}
		// Kept in a local until every sample has passed: an early return then leaves map.samples
		// null, the sign of a failed decode.
		std::unique_ptr<double[]> samples(new double[count]);
		const char *p = data + headerSize;
		if (type == 0) {
			for (uint32_t i = 0; i < count; ++i, p += 2)
				samples[i] = double(int16_t(ReadU16(p)));
		} else {
			for (uint32_t i = 0; i < count; ++i, p += 2) {
				const double v = double(ReadU16(p)) * map.scale + map.offset;
				// Finite scale and offset can still overflow together.
				if (!std::isfinite(v)) {
					error = HeightMapError::NotFinite;
					return map;
				}
				samples[i] = v;
			}
		}
		map.samples = std::move(samples);
		return map;
	}

	// Works on differences from p1, with coefficients that make the curve pass through p0, p1, p2
	// and p3 at f = -1, 0, 1 and 2. Samples 0, 1, 2, 3 give a1 = 1 and a2 = a3 = 0, so f = 0.5
	// yields 1.5.
	double Cubic(double f, double p0, double p1, double p2, double p3, double bias)
	{
		const double d0 = p0 - p1;
		const double d2 = p2 - p1;
		const double d3 = p3 - p1;
		const double a1 = d0 * (-1.0 / 3.0) + d2 + d3 * (-1.0 / 6.0);
		const double a2 = d0 * 0.5 + d2 * 0.5;
		const double a3 = d0 * (-1.0 / 6.0) - d2 * 0.5 + d3 * (1.0 / 6.0);
		return ((a1 * f + (p1 + bias)) + a2 * f * f) + a3 * f * f * f;
	}

} // namespace TerrainDetail

// The generator is built from the address of the seed member, so seed must stay declared before
// rand: members are initialised in declaration order.
Terrain::Terrain(const SystemBody *b) :
	seed(b->seed),
	rand(&seed, 1),
	seaLevel(0.0),
	iceCover(0.0),
	volcanism(0.0),
	surfaceEffectFlags(0),
	heightMapScale(0.0),
	heightMapOffset(0.0),
	heightMapWidth(0),
	heightMapHeight(0),
	maxHeight(0.0),
	maxHeightMeters(0.0),
	invMaxHeight(0.0),
	planetRadius(0.0),
	invPlanetRadius(0.0),
	planetEarthRadii(0.0),
	randomValue(0.0)
{
	const bool solar = UsesSolarUnits(b);
	// In solar units the radius is also divided by the aspect ratio: radius 1 with ratio 1.25
	// gives 5.564e8 m. Other bodies use their radius undivided.
	body.radius = solar ? b->radius.ToDouble() / b->aspectRatio.ToDouble() * kSolRadius : b->radius.ToDouble() * kEarthRadius;
	body.aspectRatio = b->aspectRatio.ToDouble();
	body.path = b->GetPath();
	body.name = b->name;

	if (!b->heightMapFilename.empty())
		LoadHeightMap(b->heightMapFilename, b->heightMapFractal);

	seaLevel = Clamp01(b->volatileLiquid.ToDouble());
	iceCover = Clamp01(b->volatileIces.ToDouble());
	volcanism = Clamp01(b->volcanicity.ToDouble());
	surfaceEffectFlags = 0;

	const double r = body.radius;
	const double mass = b->mass.ToDouble() * (solar ? kSolMass : kEarthMass);
	// The factor r² / mass is the inverse of surface gravity, so lighter worlds get higher relief,
	// and full volcanism triples it. One Earth mass and radius without volcanism gives about 4615
	// m.
	double h = (volcanism + 0.5) * (9000.0 * r * r) / (mass * 6.64e-12);
	h = std::max(h, 100.0);
	// The cap by the radius comes after the 100 m floor and wins over it: a body of 50 m radius
	// gets 50 m, which keeps maxHeight at 1 or below.
	h = std::min(h, r);
	maxHeightMeters = h;
	maxHeight = h / r;
	invMaxHeight = 1.0 / maxHeight;
	planetRadius = r;
	invPlanetRadius = 1.0 / r;
	planetEarthRadii = r / kEarthRadius;

	// The order of these draws is part of every terrain ever generated.
	randomValue = rand.Double(0.0, 1.0);

	const double m = b->metallicity.ToDouble();
	const double l = b->life.ToDouble();
	// Each channel is the upper bound of the next, so red ≥ green ≥ blue before metallicity scales
	// red and green, with blue as their floor. Draws 1.0, 0.6, 0.4 at metallicity 0.5 give (0.5,
	// 0.4, 0.4). The draws are separate statements because the evaluation order of function
	// arguments is not fixed.
	for (vector3d &c : rockPalette) {
		const double cr = rand.Double(0.3, 1.0);
		const double cg = rand.Double(0.3, cr);
		const double cb = rand.Double(0.3, cg);
		c = vector3d(MaxOrSecond(m * cr, cb), MaxOrSecond(m * cg, cb), cb);
	}
	for (vector3d &c : darkRockPalette) {
		const double cr = rand.Double(0.05, 0.3);
		const double cg = rand.Double(0.05, cr);
		const double cb = rand.Double(0.05, cg);
		c = vector3d(MaxOrSecond(m * cr, cb), MaxOrSecond(m * cg, cb), cb);
	}
	for (vector3d &c : greyRockPalette) {
		const double v = rand.Double(0.3, 0.9);
		c = vector3d(v, v, v);
	}
	// Green is drawn first here and bounds the others. Life scales green down to red at the least
	// and fades blue out, so life 1 leaves no blue at all.
	for (vector3d &c : plantPalette) {
		const double cg = rand.Double(0.3, 1.0);
		const double cr = rand.Double(0.3, cg);
		const double cb = rand.Double(0.2, cr);
		c = vector3d(cr, MaxOrSecond(cg * l, cr), (1.0 - l) * cb);
	}
	for (vector3d &c : darkPlantPalette) {
		const double cg = rand.Double(0.05, 0.3);
		const double cr = rand.Double(0.0, cg);
		const double cb = rand.Double(0.0, cr);
		c = vector3d(cr, MaxOrSecond(cg * l, cr), (1.0 - l) * cb);
	}
	for (vector3d &c : sandPalette) {
		const double cr = rand.Double(0.6, 1.0);
		const double cg = rand.Double(0.6, cr);
		c = vector3d(cr, cg, 0.0);
	}
	for (vector3d &c : darkSandPalette) {
		const double cr = rand.Double(0.05, 0.6);
		const double cg = rand.Double(0.0, cr);
		c = vector3d(cr, cg, 0.0);
	}
	for (vector3d &c : dirtPalette) {
		const double cr = rand.Double(0.3, 0.7);
		// Green may exceed red here: red 0.5 allows green from 0.4 to 0.75.
		const double cg = rand.Double(cr - 0.1, 0.75);
		const double cb = rand.Double(0.0, cr * 0.5);
		c = vector3d(cr, cg, cb);
	}
	for (vector3d &c : darkDirtPalette) {
		const double cr = rand.Double(0.05, 0.3);
		const double cg = rand.Double(cr - 0.05, 0.35);
		const double cb = rand.Double(0.0, cr * 0.5);
		c = vector3d(cr, cg, cb);
	}
	for (vector3d &c : gasGiantLightPalette) {
		const double cr = rand.Double(0.0, 0.5);
		const double cg = rand.Double(0.0, 0.5);
		const double cb = rand.Double(0.0, 0.5);
		c = vector3d(cr, cg, cb);
	}
	for (vector3d &c : gasGiantDarkPalette) {
		const double cr = rand.Double(0.0, 0.3);
		const double cg = rand.Double(0.0, cr);
		const double cb = rand.Double(0.0, std::min(cg, cr));
		c = vector3d(cr, cg, cb);
	}
}

Terrain::~Terrain() = default;

void Terrain::LoadHeightMap(const std::string &fileName, uint32_t type)
{
	// A broken map never stops the program: the terrain goes on without one (its samples read 0 m).
	RefCountedPtr<FileSystem::FileData> file = FileSystem::gameDataFiles.ReadFile(fileName);
	if (!file) {
		Log::Info("Error: could not open file '{}'", fileName);
		return;
	}
	TerrainDetail::HeightMapError error;
	TerrainDetail::HeightMap map = TerrainDetail::DecodeHeightMap(file->GetData(), file->GetSize(), type, error);
	switch (error) {
	case TerrainDetail::HeightMapError::None:
		break;
	case TerrainDetail::HeightMapError::Truncated:
		Log::Info("Error: failed to read file (truncated): '{}'", fileName);
		return;
	case TerrainDetail::HeightMapError::Empty:
		Log::Info("Error: height map '{}' has no samples (width {}, rows {})", fileName, map.width, map.height);
		return;
	case TerrainDetail::HeightMapError::NotFinite:
		Log::Info("Error: height map '{}' has a scale or offset that gives heights that are not finite", fileName);
		return;
	case TerrainDetail::HeightMapError::UnknownType:
		// Out of contract: only types 0 and 1 are ever chosen for a map; the contents are not read.
		return;
	}
	// Reached only with a valid map; the sizes and the samples must change together, because
	// sampling indexes by them.
	heightMap = std::move(map.samples);
	heightMapWidth = map.width;
	heightMapHeight = map.height;
	heightMapScale = map.scale;
	heightMapOffset = map.offset;
}

void Terrain::SetFractalDef(uint32_t index, double featureHeightMeters, double featureWidthMeters, double smallestOctaveMeters)
{
	FractalDef &def = fractalDefs[index];
	// The divisor is the maximum height in metres, so a feature as high as that gets amplitude 1.
	def.amplitude = featureHeightMeters / (maxHeight * planetRadius);
	def.frequency = planetRadius / featureWidthMeters;
	// The divisor is ln 2, so this counts the halvings from the feature width down to the smallest
	// detail: 1000 m to 100 m is 3.32, rounded up to 4.
	const double octaves = std::ceil(std::log(featureWidthMeters / smallestOctaveMeters) / 0.6931471805599453);
	// Degenerate bodies (radius 0) give NaN or infinite counts; convert those without overflow.
	if (!(octaves >= 2.0))
		def.octaves = 1;
	else if (octaves >= 2147483647.0)
		def.octaves = 2147483647;
	else
		def.octaves = int32_t(octaves);
	def.lacunarity = 2.0;
}

double Terrain::SampleHeightMap(const vector3d &p) const
{
	if (!heightMap)
		return 0.0;
	const uint32_t w = heightMapWidth;
	const uint32_t h = heightMapHeight;
	// Rounding can push a unit vector's y slightly past 1, where asin would return NaN.
	const double y = std::clamp(p.y, -1.0, 1.0);
	const double colatitude = M_PI / 2.0 - std::asin(y);
	const double longitude = std::atan2(p.x, p.z) + M_PI;
	// Row 0 lies at y = 1 and the last row at y = -1, while the columns span a full turn. In a map
	// of 361 × 181 samples the direction (0, 0, 1) falls on column 180, row 90.
	const double px = longitude * double(w - 1) / (2.0 * M_PI);
	const double py = colatitude * double(h - 1) / M_PI;
	const uint32_t ix = FloorIndex(px, w - 1);
	const uint32_t iy = FloorIndex(py, h - 1);
	const double fx = px - double(ix);
	const double fy = py - double(iy);

	// Neighbours beyond an edge repeat the edge sample, in longitude as well: columns do not wrap
	// round. The index is signed so that 0 - 1 becomes -1 and clamps to 0.
	auto clampIndex = [](int64_t i, uint32_t last) { return uint32_t(std::clamp<int64_t>(i, 0, int64_t(last))); };
	double rows[4];
	for (int j = 0; j < 4; ++j) {
		const double *row = heightMap.get() + size_t(clampIndex(int64_t(iy) - 1 + j, h - 1)) * w;
		rows[j] = TerrainDetail::Cubic(fx,
			row[clampIndex(int64_t(ix) - 1, w - 1)],
			row[ix],
			row[clampIndex(int64_t(ix) + 1, w - 1)],
			row[clampIndex(int64_t(ix) + 2, w - 1)]);
	}
	// The four row results are interpolated down the column. The 0.1 m bias is passed only here,
	// so it enters once.
	return TerrainDetail::Cubic(fy, rows[0], rows[1], rows[2], rows[3], 0.1);
}
