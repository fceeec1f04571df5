// The first stage: what the sector record already knows about the system.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"

using namespace StarSystemGeneratorDetail;

bool StarSystemFromSectorGenerator::Apply(Random &, Galaxy &galaxy, const Sector *sector,
	StarSystem::GeneratorAPI &system, GalaxyGenerator::StarSystemConfig &)
{
	// The index is not checked here, so the caller must do it first, as Regenerate does.
	const Sector::System &rec = sector->m_systems[system.GetPath().systemIndex];
	system.SetPos(rec.pos);
	system.SetSeed(rec.seed);
	// The custom stage replaces this name only when the custom system has one of its own;
	// otherwise the record's name stays.
	system.SetName(rec.name);
	system.SetOtherNames(rec.otherNames);
	system.SetExplored(rec.explored, rec.exploredTime);
	system.SetFaction(galaxy.GetFactions()->GetNearestClaimant(rec));
	return true;
}
