// The hand-made bodies of a custom system.

#include "galaxy/StarSystemGenerator.h"
#include "galaxy/StarSystemGeneratorDetail.h"
#include "core/Log.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/Sector.h"

#include <fmt/format.h>
#include <cmath>

using namespace StarSystemGeneratorDetail;

namespace {
	// Parent radius in metres against the orbit's semi-major axis in metres: a body may not orbit
	// inside 1.2 radii of its parent.
	double DataRadiusMetres(const SystemBodyData &d)
	{
		const BT::BodySuperType st = BT::SuperTypeOf(d.type);
		if (st == BT::SUPERTYPE_NONE || st == BT::SUPERTYPE_STAR)
			return (d.aspectRatio == fixed() ? 0.0 : (d.radius / d.aspectRatio).ToDouble()) * SystemBody::kSolRadius;
		return d.radius.ToDouble() * SystemBody::kEarthRadius;
	}
} // namespace

bool StarSystemCustomGenerator::Apply(Random &rng, Galaxy &, const Sector *sector, StarSystem::GeneratorAPI &system,
	GalaxyGenerator::StarSystemConfig &config)
{
	system.SetIsCustom(false);
	system.SetHasCustomBodies(false);
	const uint32_t index = system.GetPath().systemIndex;
	if (index < sector->m_systems.size() && sector->m_systems[index].customSystem)
		config.isCustomOnly = ApplyToSystem(rng, system, sector->m_systems[index].customSystem);
	return true;
}

std::string StarSystemCustomGenerator::CheckOrbits(const CustomSystemBody *root)
{
	if (!root)
		return std::string();
	for (const auto &child : root->children) {
		const SystemBodyData &d = child->bodyData;
		if (d.type != BT::TYPE_STARPORT_SURFACE && BT::SuperTypeOf(d.type) != BT::SUPERTYPE_STARPORT) {
			const double limit = 1.2 * DataRadiusMetres(root->bodyData);
			if (limit > d.semiMajorAxis.ToDouble() * SystemBody::kAu)
				return d.name + "'s orbit is too close to its parent";
		} else if (d.type == BT::TYPE_STARPORT_ORBITAL) {
			// The station's semi-major axis in metres against the parent's atmosphere in parent
			// radii plus 500 km in Earth radii. The two sides do not share a unit, which keeps
			// every station the population stage places (some sit inside the atmosphere of a large
			// world) loadable; it still refuses a station put at the centre of its parent.
			SystemBody parent(SystemPath(), nullptr);
			static_cast<SystemBodyData &>(parent) = root->bodyData;
			double atmosphere = DataRadiusMetres(root->bodyData) > 0.0 ? double(parent.CalcAtmosphereParams().atmosRadius) : 1.0;
			if (!std::isfinite(atmosphere))
				atmosphere = 1.0;
			const fixed limit = fixed::FromDouble(atmosphere + 0.0783928217);
			const double orbit = d.semiMajorAxis.ToDouble() * SystemBody::kAu;
			if (limit.ToDouble() > orbit)
				return fmt::format("{}'s orbit is too close to its parent ({:.2f}/{:.2f})", d.name, orbit, limit.ToDouble());
		}
		std::string deeper = CheckOrbits(child.get());
		if (!deeper.empty())
			return deeper;
	}
	return std::string();
}

bool StarSystemCustomGenerator::ApplyToSystem(Random &, StarSystem::GeneratorAPI &system, const CustomSystem *custom)
{
	system.SetIsCustom(true);
	system.SetHasCustomBodies(false);
	system.SetSeed(custom->seed);
	system.SetNumStars(uint32_t(custom->numStars));
	system.SetPos(custom->pos);
	system.SetOtherNames(custom->otherNames);
	if (!custom->name.empty())
		system.SetName(custom->name);
	if (!custom->shortDesc.empty())
		system.SetShortDesc(custom->shortDesc);
	if (!custom->longDesc.empty())
		system.SetLongDesc(custom->longDesc);
	system.SetSysPolit(custom->govType);
	system.SetLawlessness(custom->lawlessness);
	if (!custom->sBody)
		return false;

	// A tree with a body inside its parent cannot be flown: the system is reported and gets random
	// bodies instead of stopping the program.
	const std::string fault = CheckOrbits(custom->sBody.get());
	if (!fault.empty()) {
		Log::LogPrintf(Log::Severity::Error, "Custom system %s: %s\n", custom->name, fault);
		return false;
	}

	system.SetHasCustomBodies(true);
	SystemBody *root = system.NewBody();
	static_cast<SystemBodyData &>(*root) = custom->sBody->bodyData;
	root->SetIsCustomBody(true);
	system.SetRootBody(root);
	uint32_t stations = 0;
	BuildCustomChildren(system, root, custom->sBody->children, stations);
	for (const auto &body : system.GetBodies())
		if (body->GetSuperType() == BT::SUPERTYPE_STAR)
			system.AppendStar(body.Get());
	return true;
}

void StarSystemCustomGenerator::BuildCustomChildren(StarSystem::GeneratorAPI &system, SystemBody *parent,
	const std::vector<std::unique_ptr<CustomSystemBody>> &children, uint32_t &stationCounter)
{
	if (parent->type == BT::TYPE_GRAVPOINT) {
		fixed sum;
		for (const auto &child : children) {
			sum += child->bodyData.type <= BT::TYPE_STAR_MAX ? child->bodyData.mass
															 : child->bodyData.mass / kEarthMassesPerSol;
			parent->mass = sum;
		}
	}
	for (const auto &def : children) {
		SystemBody *body = system.NewBody();
		static_cast<SystemBodyData &>(*body) = def->bodyData;
		body->SetParent(parent);
		body->SetIsCustomBody(true);
		body->SetOrbitFromParameters();
		body->SetAtmFromParameters();
		if (body->GetSuperType() == BT::SUPERTYPE_STARPORT) {
			++stationCounter;
			system.AppendStation(body);
		}
		parent->AddChild(body);
		SetAtmosphereColour(body);
		BuildCustomChildren(system, body, def->children, stationCounter);
	}
}
