#pragma once
// One star system: its identity (path, name, seed, position in its sector), its summary data and
// the tree of its bodies. Filled once by the star-system stages through GeneratorAPI on the thread
// that generates it, then shared by reference and used on the main thread.

#include "core/RefCounted.h"
#include "core/fixed.h"
#include "core/vector3.h"
#include "galaxy/Polit.h"
#include "galaxy/SystemBody.h"
#include "galaxy/SystemPath.h"

#include "core/Json.h"

#include <cstdint>
#include <cstdio>
#include <sigc++/signal.h>
#include <string>
#include <vector>

class Faction;
class Galaxy;
class Random;
template <typename T, typename CompareT>
class GalaxyObjectCache;

class StarSystem : public RefCounted {
public:
	enum ExplorationState : int32_t {
		eUNEXPLORED = 0,
		eRECENTLY_EXPLORED = 1, // explored during play; the explored time is set
		eEXPLORED_AT_START = 2,
	};

	using Cache = GalaxyObjectCache<StarSystem, SystemPath::LessSystemOnly>;

	class GeneratorAPI;
	// The system editor's operations on a system's body list and numbering (editor library).
	class EditorAPI;

	StarSystem(const SystemPath &path, RefCountedPtr<Galaxy> galaxy, Cache *cache);
	~StarSystem() override;

	// Emitted on the main thread by ExploreSystem, for the scripts' "onSystemExplored" event.
	static sigc::signal<void, StarSystem *> &SystemExploredSignal();

	const SystemPath &GetPath() const { return m_path; }
	Galaxy *GetGalaxy() const { return m_galaxy.Get(); }
	const vector3f &GetPosition() const { return m_pos; }
	uint32_t GetNumStars() const { return m_numStars; }
	const std::string &GetName() const { return m_name; }
	const std::vector<std::string> &GetOtherNames() const { return m_otherNames; }
	const std::string &GetShortDescription() const { return m_shortDesc; }
	const std::string &GetLongDescription() const { return m_longDesc; }
	PolitGovType GetSysPolit() const { return m_polit; }
	fixed GetLawlessness() const { return m_lawlessness; }
	bool IsCustom() const { return m_isCustom; }
	bool HasCustomBodies() const { return m_hasCustomBodies; }
	Faction *GetFaction() const { return m_faction; }
	ExplorationState GetExplored() const { return m_explored; }
	double GetExploredTime() const { return m_exploredTime; }
	fixed GetMetallicity() const { return m_metallicity; }
	fixed GetIndustrial() const { return m_industrial; }
	int32_t GetEconType() const { return m_econType; }
	uint32_t GetSeed() const { return m_seed; }
	int32_t GetTradeLevel(uint32_t commodity) const { return m_tradeLevel[commodity]; }
	size_t GetNumTradeLevels() const { return m_tradeLevel.size(); }
	fixed GetAgricultural() const { return m_agricultural; }
	fixed GetHumanProx() const { return m_humanProx; }
	fixed GetTotalPop() const { return m_totalPop; }
	SystemBody *GetRootBody() const { return m_rootBody.Get(); }
	const std::vector<RefCountedPtr<SystemBody>> &GetBodies() const { return m_bodies; }
	size_t GetNumBodies() const { return m_bodies.size(); }
	const std::vector<SystemBody *> &GetSpaceStations() const { return m_spaceStations; }
	const std::vector<SystemBody *> &GetStars() const { return m_stars; }
	bool IsCommodityLegal(uint32_t commodity) const { return m_commodityLegal[commodity]; }
	size_t GetNumCommodityLegalFlags() const { return m_commodityLegal.size(); }

	// The body at the path's body index, or null when there is none.
	SystemBody *GetBodyByPath(const SystemPath &path) const;

	void ExploreSystem(double time);
	void MakeShortDescription();

	// The saved-game reference "star_system" of obj; nothing for a null system.
	static void ToJson(Json &obj, StarSystem *system);
	// The system of the reference, from the galaxy's star-system cache.
	static RefCountedPtr<StarSystem> FromJson(const Json &obj, Galaxy *galaxy);

	void Dump(FILE *file, const char *indent = "", bool brief = false) const;
	// The system as a custom-system file that replaces this system when read back.
	void ExportToJson(Json &obj) const;
	// The system as a custom-system builder script. Names and texts are written as quoted Lua
	// strings and variable names are made valid and unique, so no name can change the script.
	std::string ExportToLuaText() const;
	// Writes ExportToLuaText to path through a temporary file; false when it could not be written.
	bool ExportToLua(const std::string &path) const;

protected:
	RefCountedPtr<Galaxy> m_galaxy;
	SystemPath m_path;
	vector3f m_pos;
	uint32_t m_numStars = 0;
	std::string m_name;
	std::vector<std::string> m_otherNames;
	std::string m_shortDesc;
	std::string m_longDesc;
	PolitGovType m_polit = GOV_INVALID;
	fixed m_lawlessness;
	bool m_isCustom = false;
	bool m_hasCustomBodies = false;
	Faction *m_faction = nullptr;
	ExplorationState m_explored = eEXPLORED_AT_START;
	double m_exploredTime = 0.0;
	fixed m_metallicity;
	fixed m_industrial;
	int32_t m_econType = 0;
	uint32_t m_seed = 0;
	std::vector<int32_t> m_tradeLevel;
	fixed m_agricultural;
	fixed m_humanProx;
	fixed m_totalPop;
	RefCountedPtr<SystemBody> m_rootBody;
	std::vector<RefCountedPtr<SystemBody>> m_bodies;
	std::vector<SystemBody *> m_spaceStations;
	std::vector<SystemBody *> m_stars;
	std::vector<bool> m_commodityLegal;
	Cache *m_cache;
};

// The writable view the star-system stages and the system editor fill a system through.
class StarSystem::GeneratorAPI : public StarSystem {
public:
	GeneratorAPI(const SystemPath &path, RefCountedPtr<Galaxy> galaxy, Cache *cache, Random &rand);

	// A new body with the next body index, owned by this system; not linked into the tree.
	SystemBody *NewBody();
	void AppendStar(SystemBody *star) { m_stars.push_back(star); }
	void AppendStation(SystemBody *station) { m_spaceStations.push_back(station); }

	void SetRootBody(SystemBody *root) { m_rootBody.Reset(root); }
	void SetPos(const vector3f &pos) { m_pos = pos; }
	void SetNumStars(uint32_t n) { m_numStars = n; }
	void SetName(const std::string &name) { m_name = name; }
	void SetOtherNames(const std::vector<std::string> &names) { m_otherNames = names; }
	void SetShortDesc(const std::string &desc) { m_shortDesc = desc; }
	void SetLongDesc(const std::string &desc) { m_longDesc = desc; }
	void SetSysPolit(PolitGovType polit) { m_polit = polit; }
	void SetLawlessness(fixed value) { m_lawlessness = value; }
	void SetIsCustom(bool value) { m_isCustom = value; }
	void SetHasCustomBodies(bool value) { m_hasCustomBodies = value; }
	void SetFaction(Faction *faction) { m_faction = faction; }
	void SetExplored(ExplorationState state, double time)
	{
		m_explored = state;
		m_exploredTime = time;
	}
	void SetMetallicity(fixed value) { m_metallicity = value; }
	void SetIndustrial(fixed value) { m_industrial = value; }
	void SetEconType(int32_t value) { m_econType = value; }
	void SetSeed(uint32_t value) { m_seed = value; }
	void SetTradeLevel(uint32_t commodity, int32_t level) { m_tradeLevel[commodity] = level; }
	void AddTradeLevel(uint32_t commodity, int32_t delta) { m_tradeLevel[commodity] += delta; }
	void SetCommodityLegal(uint32_t commodity, bool legal) { m_commodityLegal[commodity] = legal; }
	void SetAgricultural(fixed value) { m_agricultural = value; }
	void SetHumanProx(fixed value) { m_humanProx = value; }
	void SetTotalPop(fixed value) { m_totalPop = value; }
	void AddTotalPop(fixed value) { m_totalPop += value; }
};
