/*
 * Ties together the generator, the sector and star system caches, the factions and the custom
 * systems of one galaxy. Init must run before the galaxy is used, as it loads the custom systems
 * and factions that generation consults.
 */
#include "galaxy/Galaxy.h"

#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"

Galaxy::Galaxy(RefCountedPtr<GalaxyGenerator> generator, float radius, float solOffsetX, float solOffsetY,
	const std::string &factionsDir, const std::string &customSysDir) :
	m_galaxyRadius(radius),
	m_solOffsetX(solOffsetX),
	m_solOffsetY(solOffsetY),
	m_generator(std::move(generator)),
	m_sectorCache(this),
	m_starSystemCache(this),
	m_factions(this, factionsDir),
	m_customSystems(this, customSysDir)
{
}

Galaxy::~Galaxy() = default;

void Galaxy::Init()
{
	m_customSystems.Load();
	m_factions.Init();
	m_initialized.store(true, std::memory_order_release);
	// Has to follow the faction loading, which ends by flushing the caches and so drops any home
	// sectors held.
	m_factions.FindHomeSectors();
}

void Galaxy::FlushCaches()
{
	// Held references would keep the home sectors alive past the clearing.
	m_factions.DropHomeSectors();
	m_starSystemCache.LogStatistics(true);
	m_starSystemCache.ClearCache();
	m_sectorCache.LogStatistics(true);
	m_sectorCache.ClearCache();
}

RefCountedPtr<GalaxyGenerator> Galaxy::GetGenerator() const
{
	return m_generator;
}

const std::string &Galaxy::GetGeneratorName() const
{
	return m_generator->GetName();
}

int32_t Galaxy::GetGeneratorVersion() const
{
	return m_generator->GetVersion();
}

void Galaxy::SetGalaxyGenerator(RefCountedPtr<GalaxyGenerator> generator)
{
	m_generator = std::move(generator);
}

void Galaxy::Dump(FILE *file, int32_t centerX, int32_t centerY, int32_t centerZ, int32_t radius)
{
	for (int32_t sx = centerX - radius; sx <= centerX + radius; ++sx) {
		for (int32_t sy = centerY - radius; sy <= centerY + radius; ++sy) {
			for (int32_t sz = centerZ - radius; sz <= centerZ + radius; ++sz) {
				RefCountedPtr<Sector> sector = m_sectorCache.GetCached(SystemPath(sx, sy, sz));
				sector->Dump(file);
			}
			// Emptied after each run along z, so star systems do not pile up: radius 2 means 25
			// runs of 5 sectors.
			m_starSystemCache.ClearCache();
		}
	}
}
