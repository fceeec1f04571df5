#pragma once
// The terrain of one system body: everything its height and colour fractals share.
//
// A terrain is a pure function of its SystemBody: the seed, clamped surface values, maximum height,
// radius, colour palettes and fractal definitions are all derived from the body and from a Random
// seeded with the body's seed alone, so building it twice gives the same terrain. A concrete
// terrain joins one height fractal and one colour fractal, both deriving virtually from Terrain,
// so each object holds exactly one Terrain part. It is built on one thread and never changed
// afterwards: any number of jobs may read it at once without locks (only the reference count is
// atomic).
//
// Heights are fractions of the body's radius: the surface lies at radius × (1 + height).

#include "core/Random.h"
#include "core/RefCounted.h"
#include "core/vector3.h"
#include "galaxy/SystemPath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SystemBody;

// One octave-noise description.
struct FractalDef {
	double amplitude = 0.0; // a fraction of the terrain's maximum height
	double frequency = 0.0; // per unit of the unit sphere
	double lacunarity = 0.0; // frequency factor between successive octaves
	int32_t octaves = 0; // 0 for a definition never set, at least 1 for a set one
};

// What a terrain keeps of its body.
struct BodySnapshot {
	double radius = 0.0; // metres
	double aspectRatio = 0.0;
	SystemPath path;
	std::string name;
};

class Terrain : public RefCounted {
public:
	// Bits of GetSurfaceEffectFlags, set by the colour fractals.
	enum SurfaceEffect : int32_t {
		Lava = 1,
		Water = 2,
	};

	static constexpr int kNumFractalDefs = 10;
	static constexpr int kPaletteSize = 8;

	// The terrain of a body, chosen from its height map, its type and (for terrestrial planets) its
	// surface values and the first draw of its seed: the same body always gets the same
	// combination. Never null; the caller takes it into a RefCountedPtr.
	static Terrain *InstanceTerrain(const SystemBody *body);

	~Terrain() override;
	Terrain(const Terrain &) = delete;
	Terrain &operator=(const Terrain &) = delete;

	// One height per unit direction, written to heightsOut[0 .. count - 1]; never negative.
	virtual void GetHeights(const vector3d *positions, double *heightsOut, size_t count) const = 0;
	virtual vector3d GetColor(const vector3d &p, double height, const vector3d &norm) const = 0;
	virtual const char *GetHeightFractalName() const = 0;
	virtual const char *GetColorFractalName() const = 0;

	// The bicubic sample of the height map at a unit direction, in metres, including an offset of
	// 0.1 m. A terrain whose body names no map, or whose map could not be read, reads 0 m.
	double SampleHeightMap(const vector3d &p) const;

	double GetMaxHeight() const { return maxHeight; }
	int32_t GetSurfaceEffectFlags() const { return surfaceEffectFlags; }

	// Read-only views of the derived state, for the spheres and for inspection.
	uint32_t GetSeed() const { return seed; }
	double GetSeaLevel() const { return seaLevel; }
	double GetIceCover() const { return iceCover; }
	double GetVolcanism() const { return volcanism; }
	double GetMaxHeightMeters() const { return maxHeightMeters; }
	double GetInvMaxHeight() const { return invMaxHeight; }
	double GetPlanetRadius() const { return planetRadius; }
	double GetInvPlanetRadius() const { return invPlanetRadius; }
	double GetPlanetEarthRadii() const { return planetEarthRadii; }
	double GetRandomValue() const { return randomValue; }
	const FractalDef &GetFractalDef(int index) const { return fractalDefs[index]; }
	const BodySnapshot &GetBody() const { return body; }
	bool HasHeightMap() const { return heightMap != nullptr; }
	const double *GetHeightMap() const { return heightMap.get(); } // row-major, metres
	uint32_t GetHeightMapWidth() const { return heightMapWidth; }
	uint32_t GetHeightMapHeight() const { return heightMapHeight; }
	double GetHeightMapScale() const { return heightMapScale; }
	double GetHeightMapOffset() const { return heightMapOffset; }

	const vector3d *GetRockPalette() const { return rockPalette; }
	const vector3d *GetDarkRockPalette() const { return darkRockPalette; }
	const vector3d *GetGreyRockPalette() const { return greyRockPalette; }
	const vector3d *GetPlantPalette() const { return plantPalette; }
	const vector3d *GetDarkPlantPalette() const { return darkPlantPalette; }
	const vector3d *GetSandPalette() const { return sandPalette; }
	const vector3d *GetDarkSandPalette() const { return darkSandPalette; }
	const vector3d *GetDirtPalette() const { return dirtPalette; }
	const vector3d *GetDarkDirtPalette() const { return darkDirtPalette; }
	const vector3d *GetGasGiantLightPalette() const { return gasGiantLightPalette; }
	const vector3d *GetGasGiantDarkPalette() const { return gasGiantDarkPalette; }

protected:
	// Reads the body during construction only; keeps no pointer to it. Takes the first 233 draws
	// of rand; the height half and then the colour half go on drawing from it.
	explicit Terrain(const SystemBody *body);

	// Fills fractalDefs[index] from sizes in metres.
	void SetFractalDef(uint32_t index, double featureHeightMeters, double featureWidthMeters, double smallestOctaveMeters);

	uint32_t seed;
	Random rand;

	double seaLevel;
	double iceCover;
	double volcanism;

	int32_t surfaceEffectFlags;

	std::unique_ptr<double[]> heightMap;
	double heightMapScale;
	double heightMapOffset;
	uint32_t heightMapWidth;
	uint32_t heightMapHeight;

	double maxHeight;
	double maxHeightMeters;
	double invMaxHeight;
	double planetRadius;
	double invPlanetRadius;
	double planetEarthRadii;

	double randomValue;

	vector3d rockPalette[kPaletteSize];
	vector3d darkRockPalette[kPaletteSize];
	vector3d greyRockPalette[kPaletteSize];
	vector3d plantPalette[kPaletteSize];
	vector3d darkPlantPalette[kPaletteSize];
	vector3d sandPalette[kPaletteSize];
	vector3d darkSandPalette[kPaletteSize];
	vector3d dirtPalette[kPaletteSize];
	vector3d darkDirtPalette[kPaletteSize];
	vector3d gasGiantLightPalette[kPaletteSize];
	vector3d gasGiantDarkPalette[kPaletteSize];

	FractalDef fractalDefs[kNumFractalDefs];

	BodySnapshot body;

private:
	void LoadHeightMap(const std::string &fileName, uint32_t type);
};

namespace TerrainDetail {
	// Decoded contents of a height-map file.
	struct HeightMap {
		std::unique_ptr<double[]> samples; // null when the file is not a valid map
		uint32_t width = 0;
		uint32_t height = 0;
		double scale = 0.0;
		double offset = 0.0;
	};

	// Why DecodeHeightMap gave no samples.
	enum class HeightMapError {
		None,
		Truncated, // shorter than its header says
		Empty, // width or rows 0
		NotFinite, // scale, offset or a scaled sample is not a finite number
		UnknownType, // a layout other than 0 (plain) and 1 (scaled)
	};

	// Decodes the little-endian layouts: type 0 (u16 width, u16 rows, signed 16-bit samples in
	// metres) and type 1 (u16 rows, u16 width, double scale, double offset, unsigned 16-bit samples,
	// metres = sample × scale + offset). The header is checked against the size before anything is
	// allocated.
	HeightMap DecodeHeightMap(const char *data, uint64_t size, uint32_t type, HeightMapError &error);

	// The cubic through four equally spaced samples at f in [0, 1] between p1 and p2; bias is added
	// to p1 in the final sum only.
	double Cubic(double f, double p0, double p1, double p2, double p3, double bias = 0.0);
} // namespace TerrainDetail
