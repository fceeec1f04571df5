#include "galaxy/Galaxy.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "galaxy/GalaxyGenerator.h"

#include <SDL.h>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
	// The map is sampled once per sector, and the disc is 12,500 sectors across: a larger map
	// adds nothing, and decoding allocates the whole of it before anything can be checked.
	constexpr int32_t kMaxDensityMapSide = 8192;

	// The size a BMP header declares; false when the data is no BMP or too short to tell.
	bool ReadBmpSize(const uint8_t *p, size_t size, int64_t &width, int64_t &height)
	{
		if (size < 26 || p[0] != 'B' || p[1] != 'M') return false;
		auto le16 = [p](size_t at) { return int64_t(p[at]) | (int64_t(p[at + 1]) << 8); };
		auto le32 = [p](size_t at) { return int64_t(int32_t(uint32_t(p[at]) | (uint32_t(p[at + 1]) << 8) | (uint32_t(p[at + 2]) << 16) | (uint32_t(p[at + 3]) << 24))); };
		if (le32(14) == 12) { // the old OS/2 header with 16-bit sizes
			width = le16(18);
			height = le16(20);
		} else {
			width = le32(18);
			height = std::abs(le32(22)); // negative: rows stored top down
		}
		return true;
	}
} // namespace

DensityMapGalaxy::DensityMapGalaxy(RefCountedPtr<GalaxyGenerator> generator, const std::string &mapFilename,
	const std::string &factionsDir, const std::string &customSysDir, float radius, float solOffsetX, float solOffsetY) :
	Galaxy(std::move(generator), radius, solOffsetX, solOffsetY, factionsDir, customSysDir)
{
	RefCountedPtr<FileSystem::FileData> filedata = FileSystem::gameDataFiles.ReadFile(mapFilename);
	if (!filedata)
		Log::FatalPrintf("Galaxy: couldn't load '%s'\n", mapFilename);

	int64_t declaredWidth = 0, declaredHeight = 0;
	if (filedata->GetSize() > uint64_t(INT_MAX))
		Log::FatalPrintf("Galaxy: couldn't load: %s (%s)\n", mapFilename, "the file is too large");
	if (ReadBmpSize(reinterpret_cast<const uint8_t *>(filedata->GetData()), size_t(filedata->GetSize()), declaredWidth, declaredHeight) &&
		(declaredWidth > kMaxDensityMapSide || declaredHeight > kMaxDensityMapSide))
		Log::FatalPrintf("Galaxy: couldn't load: %s (the map is %lldx%lld pixels, larger than %d pixels a side)\n", mapFilename,
			static_cast<long long>(declaredWidth), static_cast<long long>(declaredHeight), kMaxDensityMapSide);

	SDL_RWops *datastream = SDL_RWFromConstMem(filedata->GetData(), int(filedata->GetSize()));
	SDL_Surface *surface = datastream ? SDL_LoadBMP_RW(datastream, 1) : nullptr;
	if (!surface)
		Log::FatalPrintf("Galaxy: couldn't load: %s (%s)\n", mapFilename, SDL_GetError());
	if (surface->format->BytesPerPixel != 1) {
		SDL_FreeSurface(surface);
		Log::FatalPrintf("Galaxy: density map image is not a grayscale bitmap!");
	}

	m_mapWidth = surface->w;
	m_mapHeight = surface->h;
	m_densityData.resize(size_t(m_mapWidth) * size_t(m_mapHeight));
	SDL_LockSurface(surface);
	const uint8_t *pixels = static_cast<const uint8_t *>(surface->pixels);
	for (int32_t y = 0; y < m_mapHeight; ++y)
		std::copy_n(pixels + size_t(y) * size_t(surface->pitch), size_t(m_mapWidth),
			m_densityData.data() + size_t(y) * size_t(m_mapWidth));
	SDL_UnlockSurface(surface);
	SDL_FreeSurface(surface);
}

DensityMapGalaxy::DensityMapGalaxy(RefCountedPtr<GalaxyGenerator> generator, std::vector<uint8_t> density,
	int32_t width, int32_t height, const std::string &factionsDir, const std::string &customSysDir, float radius,
	float solOffsetX, float solOffsetY) :
	Galaxy(std::move(generator), radius, solOffsetX, solOffsetY, factionsDir, customSysDir),
	m_densityData(std::move(density)),
	m_mapWidth(width),
	m_mapHeight(height)
{
	if (width <= 0 || height <= 0 || m_densityData.size() != size_t(width) * size_t(height))
		throw std::invalid_argument("density map size does not match its data");
}

DensityMapGalaxy::~DensityMapGalaxy() = default;

// Single precision throughout and in this order: the number of random systems of a sector
// depends on the exact value.
uint8_t DensityMapGalaxy::GetSectorDensity(int32_t sx, int32_t sy, int32_t sz) const
{
	const float radius = GetGalaxyRadius();
	const float fx = ((float(sx) * 8.0f + GetSolOffsetX()) / radius + 1.0f) * 0.5f;
	// Negated as a float: the int negation of INT32_MIN overflows. Rounding is symmetric, so the
	// value is the same for every other sector.
	const float fy = ((-float(sy) * 8.0f + GetSolOffsetY()) / radius + 1.0f) * 0.5f;

	const float x = float(m_mapWidth - 1) * fx;
	const float y = float(m_mapHeight - 1) * fy;

	auto clampTo = [](float v, int32_t max) {
		// Far outside the map the float may not fit an int: clamp before converting.
		if (!(v >= 0.0f)) return int32_t(0);
		if (v >= float(max)) return max;
		return std::clamp(int32_t(v), int32_t(0), max);
	};
	const int32_t x0 = clampTo(std::floor(x), m_mapWidth - 1);
	const int32_t x1 = clampTo(std::floor(x + 1.0f), m_mapWidth - 1);
	const int32_t y0 = clampTo(std::floor(y), m_mapHeight - 1);
	const int32_t y1 = clampTo(std::floor(y + 1.0f), m_mapHeight - 1);

	const float tx = x - std::trunc(x);
	const float ty = y - std::trunc(y);

	auto pixel = [this](int32_t px, int32_t py) {
		return float(m_densityData[size_t(py) * size_t(m_mapWidth) + size_t(px)]) / 256.0f;
	};
	const float p00 = pixel(x0, y0), p10 = pixel(x1, y0), p01 = pixel(x0, y1), p11 = pixel(x1, y1);
	const float top = p00 * (1.0f - tx) + p10 * tx;
	const float bottom = p01 * (1.0f - tx) + p11 * tx;
	const float d = (1.0f - ty) * top + ty * bottom;

	const float absZ = float(std::min(std::abs(int64_t(sz)), int64_t(256)));
	const float k = (absZ / 256.0f) * std::max(1.0f, 3.5f - 2.5f * d);
	const float result = ((1.0f - std::min(1.0f, k)) * d) * 256.0f;
	return uint8_t(std::clamp(int32_t(result), int32_t(0), int32_t(255)));
}
