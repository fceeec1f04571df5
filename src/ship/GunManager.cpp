/*
 * Keeps a ship's weapons in an ordered list whose positions double as bit numbers in the group and
 * trigger sets, so removing a weapon has to shift those bits too. Calls from outside set targets
 * and triggers on groups; StaticUpdate then walks the list once a step, taking a weapon from aim
 * through cooling and the trigger test to Fire, which spawns the shots. Group targets are raw
 * pointers, cleared by a deletion signal or by NotifyRemoved. Loading has two stages: LoadFromJson
 * rebuilds mounts, weapons and groups, and PostLoadFixup later turns saved target numbers into
 * bodies.
 */
#include "ship/GunManager.h"

#include "core/JsonForms.h"
#include "core/Log.h"
#include "core/SavedGameCorruptException.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "ship/Ship.h"
#include "world/Beam.h"
#include "world/BodyComponent.h"
#include "world/BodyComponentLua.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

// Scripts reach a ship's guns as "GunManager" objects; the class itself is registered with the
// other Lua world classes.
template <>
const char *LuaObject<GunManager>::s_type = "GunManager";

namespace {

	// The constant exists for the side effect of its initializer, which hands over the function
	// that sets up the component pool, its Lua interface and its serializer.
	const bool kRegistered = BodyComponentDB::RegisterInitFunction([] {
		BodyComponentDB::Pool<GunManager> *pool = BodyComponentDB::RegisterComponent<GunManager>("GunManager");
		pool->luaInterface = std::make_unique<BodyComponentDB::LuaInterface<GunManager>>(pool);
		BodyComponentDB::RegisterSerializer<GunManager>();
	});

	// A mount without a tag: turned by pi about x, so that its +z bore is the ship's nose (-z).
	const matrix4x4f kNoTagTransform = matrix4x4f::RotateXMatrix(float(M_PI));

	double Now() { return GameContext::Get().GetTime(); }

	// A value of the wrong kind counts as absent, so a string under "rpm" gives the fallback
	// instead of an exception.
	float NumberOr(const Json &obj, const char *key, float fallback)
	{
		auto it = obj.find(key);
		return it != obj.end() && it->is_number() ? it->get<float>() : fallback;
	}

} // namespace

// Weapon data.

GunManager::WeaponData GunManager::WeaponData::FromJson(const Json &obj)
{
	WeaponData d;
	if (!obj.is_object())
		return d;
	d.rpm = NumberOr(obj, "rpm", 1.0f);
	d.heatPerShot = NumberOr(obj, "heat", 0.0f);
	d.cooling = NumberOr(obj, "cooling", 0.0f);
	d.overheat = NumberOr(obj, "overheat", 1.0f);
	// Clamped before narrowing, because converting an out-of-range float to uint8_t is undefined.
	// 300 becomes 255, -4 becomes 0, and 2.7 is cut to 2.
	d.type = uint8_t(std::clamp(NumberOr(obj, "type", 0.0f), 0.0f, 255.0f));
	d.numBarrels = uint8_t(std::clamp(NumberOr(obj, "numBarrels", 1.0f), 0.0f, 255.0f));
	auto stagger = obj.find("staggerBarrels");
	d.staggerBarrels = stagger != obj.end() && stagger->is_boolean() && stagger->get<bool>();
	auto proj = obj.find("projectile");
	if (proj != obj.end() && proj->is_object()) {
		ProjectileData &p = d.projectile;
		p.lifespan = NumberOr(*proj, "lifespan", 0.0f);
		p.damage = NumberOr(*proj, "damage", 0.0f);
		p.length = NumberOr(*proj, "length", 0.0f);
		p.width = NumberOr(*proj, "width", 0.0f);
		p.speed = NumberOr(*proj, "speed", 0.0f);
		// Opaque black stands when the projectile has no "color" array of at least three entries.
		// Without a projectile object the color is opaque white instead.
		p.color = Color(0, 0, 0, 255);
		if (proj->contains("color") && (*proj)["color"].is_array() && (*proj)["color"].size() >= 3)
			JsonUtils::JsonToColor(p.color, (*proj)["color"]);
		auto flag = [&](const char *key) {
			auto it = proj->find(key);
			return it != proj->end() && it->is_boolean() && it->get<bool>();
		};
		p.mining = flag("mining");
		p.beam = flag("beam");
	} else {
		d.projectile.color = Color(255, 255, 255, 255);
	}
	auto model = obj.find("modelPath");
	if (model != obj.end() && model->is_string())
		d.modelPath = model->get<std::string>();
	return d;
}

// Uses the keys that FromJson reads, so saved weapon data returns through the same parser as a
// script's table. An empty model path is left out, which FromJson reads back as empty.
void GunManager::WeaponData::ToJson(Json &out) const
{
	out["rpm"] = rpm;
	out["heat"] = heatPerShot;
	out["cooling"] = cooling;
	out["overheat"] = overheat;
	out["type"] = type;
	out["numBarrels"] = numBarrels;
	out["staggerBarrels"] = staggerBarrels;
	if (!modelPath.empty())
		out["modelPath"] = modelPath;
	Json p = Json::object();
	p["lifespan"] = projectile.lifespan;
	p["damage"] = projectile.damage;
	p["length"] = projectile.length;
	p["width"] = projectile.width;
	p["speed"] = projectile.speed;
	JsonUtils::ColorToJson(p["color"], projectile.color);
	p["mining"] = projectile.mining;
	p["beam"] = projectile.beam;
	out["projectile"] = std::move(p);
}

// Set-up.

GunManager::~GunManager()
{
	// The slots made in ConnectTarget hold raw GroupState pointers. They must be cut before the
	// groups are freed, or a target deleted later would write into freed memory.
	for (auto &g : m_groupPtrs)
		g->onTargetDeleted.disconnect();
}

void GunManager::Init(Ship *ship)
{
	(void)kRegistered;
	m_ship = ship;
	// Tags are looked up again by name because they belong to the model. Without a model or a tag
	// name the pointer becomes null, and GetMountTransform falls back to the nose direction.
	SceneGraph::Model *model = ship ? ship->GetModel() : nullptr;
	for (auto &[id, mount] : m_mounts)
		mount.tag = model && !mount.tagName.empty() ? model->FindTagByName(mount.tagName) : nullptr;
	// Groups already read from a save are kept; group 0 is made only for an empty list.
	if (m_groupPtrs.empty())
		m_groupPtrs.push_back(std::make_unique<GroupState>());
}

GunManager::WeaponMount *GunManager::FindMount(const std::string &id)
{
	auto it = m_mounts.find(id);
	return it == m_mounts.end() ? nullptr : &it->second;
}

const GunManager::WeaponMount *GunManager::FindMount(const std::string &id) const
{
	auto it = m_mounts.find(id);
	return it == m_mounts.end() ? nullptr : &it->second;
}

bool GunManager::AddWeaponMount(const std::string &id, const std::string &tagName, const float gimbalLimitDegrees[2])
{
	if (m_mounts.count(id))
		return false;
	WeaponMount mount;
	mount.id = id;
	SceneGraph::Model *model = m_ship ? m_ship->GetModel() : nullptr;
	mount.tag = model ? model->FindTagByName(tagName) : nullptr;
	// The name is kept only when the model has such a tag, so a non-empty name here goes with a
	// resolved pointer.
	mount.tagName = mount.tag ? tagName : std::string();
	// Limits are stored as tangents so that CalcWeaponLead can compare them with plain ratios of
	// direction components: 45 degrees becomes about 1, meaning as far sideways as forward.
	for (int i = 0; i < 2; i++)
		mount.gimbalLimit[i] = std::tan(gimbalLimitDegrees[i] * 0.017453292f);
	m_mounts.emplace(id, std::move(mount));
	return true;
}

// A mount that carries a weapon is refused, since the weapon refers to its mount by id; unmount
// the weapon first.
bool GunManager::RemoveWeaponMount(const std::string &id)
{
	if (!m_mounts.count(id) || IsWeaponMounted(id))
		return false;
	m_mounts.erase(id);
	return true;
}

bool GunManager::MountWeapon(const std::string &mountId, const WeaponData &data)
{
	if (!FindMount(mountId) || IsWeaponMounted(mountId) || m_weapons.size() >= kMaxWeapons)
		return false;
	// The list can be empty before Init or after loading a save without groups, and the new
	// weapon's bit below needs group 0.
	if (m_groupPtrs.empty())
		m_groupPtrs.push_back(std::make_unique<GroupState>());
	WeaponState w;
	w.mountId = mountId;
	w.data = data;
	m_weapons.push_back(std::move(w));
	// The weapon was appended, so its bit number is the last index. Its own group field is 0 by
	// default and agrees with this.
	m_groups[0].weapons.set(m_weapons.size() - 1);
	return true;
}

void GunManager::UnmountWeapon(const std::string &mountId)
{
	const int index = GetWeaponIndexForHardpoint(mountId);
	if (index < 0)
		return;
	// Later weapons move down one place here, which makes their old bit numbers stale until the
	// sets are adjusted below.
	m_weapons.erase(m_weapons.begin() + index);
	// The bits above the removed one move down, so that they keep naming the same weapons.
	auto drop = [index](WeaponSet &set) {
		// With index 2 and bits 1, 2 and 4 set, the mask keeps bits 0 and 1, leaving 1; the double
		// shift drops bits 0 to 2 and brings 4 down to 3. The result is 1 and 3. For index 0 the
		// mask is shifted by the full width and is empty, which bitset defines.
		const WeaponSet below = set & (WeaponSet().set() >> (kMaxWeapons - size_t(index)));
		const WeaponSet above = (set >> (size_t(index) + 1)) << size_t(index);
		set = below | above;
	};
	for (auto &g : m_groupPtrs)
		drop(g->weapons);
	drop(m_firedThisStep);
	drop(m_stoppedLastStep);
	drop(m_stoppingThisStep);
}

bool GunManager::IsWeaponMounted(const std::string &mountId) const
{
	return GetWeaponIndexForHardpoint(mountId) >= 0;
}

int GunManager::GetWeaponIndexForHardpoint(const std::string &mountId) const
{
	for (size_t i = 0; i < m_weapons.size(); i++) {
		if (m_weapons[i].mountId == mountId)
			return int(i);
	}
	return -1;
}

// Groups.

void GunManager::SetupDefaultGroups()
{
	// Connections are cut first because their slots point into the groups about to be freed.
	// Targets and trigger states go with the old groups.
	for (auto &g : m_groupPtrs)
		g->onTargetDeleted.disconnect();
	m_groupPtrs.clear();
	m_groupPtrs.push_back(std::make_unique<GroupState>());
	for (size_t i = 0; i < m_weapons.size(); i++) {
		m_weapons[i].group = 0;
		m_groups[0].weapons.set(i);
	}
}

bool GunManager::AssignWeaponToGroup(size_t weaponIndex, unsigned group)
{
	if (weaponIndex >= m_weapons.size() || group >= kMaxGroups)
		return false;
	// Groups are filled in up to the number asked for: with only group 0 present, asking for group
	// 3 creates 1, 2 and 3, the first two empty.
	while (m_groupPtrs.size() <= group)
		m_groupPtrs.push_back(std::make_unique<GroupState>());
	WeaponState &w = m_weapons[weaponIndex];
	GroupState *target = m_groupPtrs[group].get();
	m_groups[w.group].weapons.reset(weaponIndex);
	if (m_groups[w.group].weapons.none() && w.group != 0 && m_groupPtrs[w.group].get() != target)
		RemoveGroupAt(w.group);
	// The group asked for may have moved down when the emptied one went; it is found by identity.
	for (size_t g = 0; g < m_groupPtrs.size(); g++) {
		if (m_groupPtrs[g].get() == target) {
			w.group = uint8_t(g);
			target->weapons.set(weaponIndex);
			break;
		}
	}
	return true;
}

void GunManager::RemoveGroup(unsigned group)
{
	if (group == 0 || group >= m_groupPtrs.size())
		return;
	RemoveGroupAt(group);
}

// Weapons of the removed group fall back to group 0 and higher group numbers close the gap:
// removing 1 from 0 to 3 turns 2 into 1 and 3 into 2. Callers must not pass 0, the group that
// takes in the weapons.
void GunManager::RemoveGroupAt(unsigned group)
{
	for (size_t i = 0; i < m_weapons.size(); i++) {
		if (m_weapons[i].group == group) {
			m_weapons[i].group = 0;
			m_groups[0].weapons.set(i);
		} else if (m_weapons[i].group > group) {
			m_weapons[i].group--;
		}
	}
	m_groupPtrs[group]->onTargetDeleted.disconnect();
	m_groupPtrs.erase(m_groupPtrs.begin() + group);
}

// Must follow each change of a group's target. The old connection is dropped first, so that
// deletion of a former target cannot clear the new one; a null target leaves the group
// unconnected.
void GunManager::ConnectTarget(unsigned group)
{
	GroupState *g = m_groupPtrs[group].get();
	g->onTargetDeleted.disconnect();
	if (g->target) {
		g->onTargetDeleted = g->target->onDelete.connect([g] {
			g->onTargetDeleted.disconnect();
			g->target = nullptr;
		});
	}
}

void GunManager::SetGroupTarget(unsigned group, Body *target)
{
	// A group without weapons takes no target, and a target it already had stays as it is.
	if (group >= m_groupPtrs.size() || m_groups[group].weapons.none())
		return;
	m_groups[group].target = target;
	ConnectTarget(group);
}

void GunManager::NotifyRemoved(const Body *body)
{
	for (unsigned g = 0; g < m_groupPtrs.size(); g++) {
		if (body && m_groups[g].target == body) {
			m_groupPtrs[g]->onTargetDeleted.disconnect();
			m_groups[g].target = nullptr;
		}
	}
}

Body *GunManager::GetGroupTarget(unsigned group) const
{
	return group < m_groupPtrs.size() ? m_groups[group].target : nullptr;
}

// Sets the trigger state that StaticUpdate acts on; no shot is spawned here. A release is noted in
// m_stoppingThisStep, which the next StaticUpdate turns into the StoppedLastStep answer.
void GunManager::SetGroupFiring(unsigned group, bool firing)
{
	if (group >= m_groupPtrs.size() || m_groups[group].weapons.none())
		return;
	GroupState &g = m_groups[group];
	g.firing = firing;
	m_isAnyFiring |= firing;
	if (!firing) {
		m_stoppingThisStep |= g.weapons;
		return;
	}
	const double now = Now();
	for (size_t i = 0; i < m_weapons.size(); i++) {
		// Raising the due time to now keeps idle time from being paid out as a burst. A due time
		// still ahead is kept, so releasing and pulling the trigger again does not beat the
		// weapon's rate.
		if (g.weapons[i])
			m_weapons[i].nextFireTime = std::max(now, m_weapons[i].nextFireTime);
	}
}

void GunManager::SetAllGroupsFiring(bool firing)
{
	for (unsigned g = 0; g < m_groupPtrs.size(); g++)
		SetGroupFiring(g, firing);
	// Holds until the next StaticUpdate, which recounts it from the groups' triggers.
	m_isAnyFiring = firing;
}

void GunManager::SetGroupFireWithoutTargeting(unsigned group, bool on)
{
	if (group < m_groupPtrs.size())
		m_groups[group].fireWithoutTargeting = on;
}

// Averages the leads computed in the last StaticUpdate, in the ship's model axes. The zero vector
// means there is no target or no weapon.
vector3d GunManager::GetGroupLeadPos(unsigned group) const
{
	if (group >= m_groupPtrs.size() || !m_groups[group].target || m_groups[group].weapons.none())
		return vector3d(0.0);
	vector3d sum(0.0);
	size_t n = 0;
	for (size_t i = 0; i < m_weapons.size(); i++) {
		if (m_groups[group].weapons[i]) {
			sum += m_weapons[i].currentLead;
			n++;
		}
	}
	return n ? sum / double(n) : vector3d(0.0);
}

float GunManager::GetGroupTemperature(unsigned group) const
{
	if (group >= m_groupPtrs.size())
		return 0.0f;
	float sum = 0.0f;
	size_t n = 0;
	for (size_t i = 0; i < m_weapons.size(); i++) {
		if (m_groups[group].weapons[i]) {
			// Heat is taken as a fraction of the weapon's own limit, so unlike weapons can be
			// averaged: one at half its limit and one at the limit give 0.75.
			sum += m_weapons[i].temperature / m_weapons[i].data.overheat;
			n++;
		}
	}
	return n ? sum / float(n) : 0.0f;
}

// The step.

matrix4x4f GunManager::GetMountTransform(const WeaponMount &mount) const
{
	return mount.tag ? mount.tag->GetTransform() : kNoTagTransform;
}

// Takes the target's position, velocity and acceleration relative to the ship, in model axes. Sets
// the lead point, and the aim direction in the mount's own axes together with the gimbal verdict
// that StaticUpdate tests before firing.
void GunManager::CalcWeaponLead(WeaponState &weapon, const vector3d &p, const vector3d &v, const vector3d &a)
{
	const WeaponMount *mount = FindMount(weapon.mountId);
	const matrix4x4f m = mount ? GetMountTransform(*mount) : kNoTagTransform;
	const vector3d muzzle(m.GetTranslate());
	if (weapon.data.type == 1) {
		weapon.currentLead = p;
	} else if (weapon.data.type == 0) {
		const vector3d d = p - muzzle;
		const double s = weapon.data.projectile.speed;
		const double dd = d.Dot(d), dv = d.Dot(v), vv = v.Dot(v);
		// The meeting time solves |d + v t| = s t, a quadratic in t. A negative discriminant means
		// that a shot of this speed cannot meet the target.
		const double disc = (2.0 * dv) * (2.0 * dv) - 4.0 * dd * (vv - s * s);
		// This form of the root does not divide by vv - s * s, which is zero when target and shot
		// are equally fast. For a target at rest 100 away and a speed of 50, disc is 1e8 and t is
		// 20000 / 10000 = 2.
		const double t = disc >= 0.0 ? 2.0 * dd / (std::sqrt(disc) - 2.0 * dv) : -1.0;
		// A meeting in the past or after the projectile has expired is no use, so the aim falls
		// back to the target's present place. Acceleration does not enter t; it only shifts the
		// lead point for the time found.
		if (disc >= 0.0 && t >= 0.0 && t <= weapon.data.projectile.lifespan)
			weapon.currentLead = d + v * t + 0.5 * a * t * t;
		else
			weapon.currentLead = d;
	}
	vector3f n(weapon.currentLead);
	n = n.LengthSqr() > 0.0f ? n.Normalized() : n;
	// The transpose of a rotation is its inverse, so this turns the direction from ship axes into
	// mount axes, where +z is the bore.
	const vector3f b = m.GetOrient().Transpose() * n;
	const float gx = mount ? mount->gimbalLimit[0] : 0.0f, gy = mount ? mount->gimbalLimit[1] : 0.0f;
	// Each ratio is a share of its limit, and the cone is an ellipse. With tangents 0.5 and 0.25,
	// a direction of 0.4 and 0.2 gives shares of 0.8 and 0.8; the squares sum to 1.28, so it is
	// outside although both axes are within their own limits. Directions with z at or below 0 are
	// ruled out separately, since the ratios would not tell front from back.
	const float ex = b.z > 0.0f ? b.x / b.z / gx : 0.0f, ey = b.z > 0.0f ? b.y / b.z / gy : 0.0f;
	if (b.z > 0.0f && ex * ex + ey * ey <= 1.0f) {
		weapon.withinGimbalLimit = true;
		weapon.currentLeadDir = b;
	} else {
		weapon.withinGimbalLimit = false;
		// Outside the cone the aim returns to straight along the bore, which is where a group
		// firing without targeting then shoots.
		weapon.currentLeadDir = vector3f(0.0f, 0.0f, 1.0f);
	}
}

void GunManager::Fire(WeaponState &weapon)
{
	const WeaponData &data = weapon.data;
	int barrels = data.numBarrels;
	// A staggered or single-barrel weapon fires one barrel per call and steps lastBarrel round,
	// for three barrels 0, 1, 2, 0. Other weapons fire the full number together. The zero checks
	// avoid a modulo by zero and make a weapon without barrels fire nothing.
	if (data.staggerBarrels || data.numBarrels == 1) {
		weapon.lastBarrel = data.numBarrels ? uint8_t((weapon.lastBarrel + 1) % data.numBarrels) : 0;
		barrels = data.numBarrels ? 1 : 0;
	}
	const WeaponMount *mount = FindMount(weapon.mountId);
	const matrix4x4f m = mount ? GetMountTransform(*mount) : kNoTagTransform;
	// currentLeadDir is in mount axes; the mount's rotation brings it to ship axes, and the ship's
	// orientation below brings it to the frame's. A zero direction falls back to the nose.
	vector3d bore(m.GetOrient() * weapon.currentLeadDir);
	bore = bore.LengthSqr() > 0.0 ? bore.Normalized() : vector3d(0.0, 0.0, -1.0);
	const vector3d muzzle(m.GetTranslate());
	for (int i = 0; i < barrels; i++) {
		// Heat is charged per barrel, so four barrels fired together heat the weapon four times as
		// much as one.
		weapon.temperature += data.heatPerShot;
		const vector3d pos = m_ship->GetPosition() + m_ship->GetOrient() * muzzle;
		const vector3d dir = m_ship->GetOrient() * bore;
		if (data.projectile.beam)
			Beam::SpawnBeam(m_ship, data.projectile, pos, m_ship->GetVelocity(), dir);
		else
			Projectile::SpawnProjectile(m_ship, data.projectile, pos, m_ship->GetVelocity(),
				dir * double(data.projectile.speed));
	}
}

void GunManager::StaticUpdate(float timeStep)
{
	// The hand-over comes before the early return, so a release is reported for one step even when
	// no weapon is left.
	m_stoppedLastStep = m_stoppingThisStep;
	m_stoppingThisStep.reset();
	m_firedThisStep.reset();
	if (m_weapons.empty() || !m_ship) {
		m_isAnyFiring = false;
		return;
	}
	const double now = Now();
	const matrix3x3d toModel = m_ship->GetOrient().Transpose();
	bool anyFiring = false;
	for (size_t i = 0; i < m_weapons.size(); i++) {
		WeaponState &w = m_weapons[i];
		if (w.group >= m_groupPtrs.size())
			continue;
		GroupState &g = m_groups[w.group];
		if (g.target) {
			const vector3d p = g.target->GetPositionRelTo(m_ship);
			// Both velocities are taken in the ship's frame before subtracting, giving the
			// target's motion as seen from the ship.
			const vector3d v = g.target->GetVelocityRelTo(m_ship->GetFrame()) -
				m_ship->GetVelocity();
			vector3d a(0.0);
			// Force and mass are read only from dynamic bodies, which the type test makes the cast
			// valid for; other targets count as unaccelerated.
			if (g.target->IsType(PhysicsObjectType::DYNAMICBODY)) {
				const auto *dyn = static_cast<const DynamicBody *>(g.target);
				if (dyn->GetMass() > 0.0)
					a = dyn->GetLastForce() / dyn->GetMass();
			}
			CalcWeaponLead(w, toModel * p, toModel * v, toModel * a);
		} else {
			w.currentLeadDir = vector3f(0.0f, 0.0f, 1.0f);
			w.currentLead = vector3d(0.0);
		}
		// Cooling comes before the heat test, so a weapon that drops below its limit in this step
		// may fire in it.
		w.temperature = std::max(0.0f, w.temperature - m_coolingBoost * w.data.cooling * timeStep);
		const bool mayFire = w.data.overheat > w.temperature && g.firing &&
			(g.fireWithoutTargeting || (g.target && w.withinGimbalLimit));
		if (mayFire && now >= w.nextFireTime && w.data.rpm > 0.0f) {
			const double interval = 60.0 / double(w.data.rpm);
			// Counts the due times from nextFireTime to the end of the step. At 1500 rpm the
			// interval is 0.04 s; with a step of 0.1 s and a shot due now, floor(2.5) + 1 = 3
			// shots, and the next is due 0.12 s later.
			const double shots = std::floor((now - w.nextFireTime + timeStep) / interval) + 1.0;
			// A step cannot hold more shots than a weapon could ever fire in it; a clock far ahead
			// of the due time would otherwise spin here.
			const int n = int(std::min(shots, 1.0e4));
			for (int k = 0; k < n; k++)
				Fire(w);
			w.nextFireTime += n * interval;
			m_firedThisStep.set(i);
		}
		if (g.firing) {
			// A weapon held back by heat or its gimbal while the trigger is down does not save up
			// shots for later.
			w.nextFireTime = std::max(now, w.nextFireTime);
			anyFiring = true;
		}
	}
	m_isAnyFiring = anyFiring;
}

// Saved games.

void GunManager::SaveToJson(Json &out, Space *space) const
{
	out["isAnyFiring"] = m_isAnyFiring;
	out["coolingBoost"] = m_coolingBoost;
	Json mounts = Json::object();
	for (const auto &[id, mount] : m_mounts) {
		Json m = Json::object();
		m["id"] = mount.id;
		m["tag"] = mount.tagName;
		// Written as the stored tangents, not degrees; LoadFromJson reads them back without
		// converting.
		m["gimbalLimit"] = Json::array({ mount.gimbalLimit[0], mount.gimbalLimit[1] });
		mounts[id] = std::move(m);
	}
	out["mounts"] = std::move(mounts);
	Json weapons = Json::array();
	for (const WeaponState &w : m_weapons) {
		Json j = Json::object();
		j["mount"] = w.mountId;
		j["group"] = w.group;
		j["lastBarrel"] = w.lastBarrel;
		j["temperature"] = w.temperature;
		j["nextFireTime"] = w.nextFireTime;
		w.data.ToJson(j["data"]);
		weapons.push_back(std::move(j));
	}
	out["weapons"] = std::move(weapons);
	Json groups = Json::array();
	for (const auto &g : m_groupPtrs) {
		Json j = Json::object();
		Json bits = Json::array();
		for (size_t i = 0; i < kMaxWeapons; i++) {
			if (g->weapons[i])
				bits.push_back(i);
		}
		j["weapons"] = std::move(bits);
		j["firing"] = g->firing;
		j["fireWithoutTargeting"] = g->fireWithoutTargeting;
		// A pointer means nothing in a save, so the target goes out as its body index. The key is
		// absent without a target or a space.
		if (g->target && space)
			j["target"] = space->GetIndexForBody(g->target);
		groups.push_back(std::move(j));
	}
	out["groups"] = std::move(groups);
}

// Replaces the present state as it reads, so an exception leaves the object partly loaded. Works
// without a ship: tags then stay null until Init finds them by the saved names.
void GunManager::LoadFromJson(const Json &in, Space *)
{
	try {
		m_isAnyFiring = in.value("isAnyFiring", false);
		m_coolingBoost = in.value("coolingBoost", 1.0f);
		m_mounts.clear();
		SceneGraph::Model *model = m_ship ? m_ship->GetModel() : nullptr;
		for (auto it = in.at("mounts").begin(); it != in.at("mounts").end(); ++it) {
			WeaponMount mount;
			mount.id = it->at("id").get<std::string>();
			mount.tagName = it->at("tag").get<std::string>();
			mount.tag = model && !mount.tagName.empty() ? model->FindTagByName(mount.tagName) : nullptr;
			const Json &limit = it->at("gimbalLimit");
			mount.gimbalLimit[0] = limit.at(0).get<float>();
			mount.gimbalLimit[1] = limit.at(1).get<float>();
			m_mounts[it.key()] = std::move(mount);
		}
		m_weapons.clear();
		const Json &weapons = in.at("weapons");
		if (!weapons.is_array() || weapons.size() > kMaxWeapons)
			throw SavedGameCorruptException("gun manager: more than 256 \"weapons\" or not an array");
		for (const Json &j : weapons) {
			WeaponState w;
			w.mountId = j.at("mount").get<std::string>();
			// A weapon naming an unlisted mount gets an empty one, without a tag and with zero
			// gimbal limits, so that later lookups by its id succeed.
			if (!m_mounts.count(w.mountId)) {
				WeaponMount empty;
				empty.id = w.mountId;
				m_mounts[w.mountId] = std::move(empty);
			}
			const unsigned group = j.at("group").get<unsigned>();
			// Checked while still unsigned; narrowed first, 256 would wrap to group 0.
			if (group >= kMaxGroups)
				throw SavedGameCorruptException("gun manager: weapon group " + std::to_string(group) + " beyond 255");
			w.group = uint8_t(group);
			w.lastBarrel = uint8_t(std::min(j.at("lastBarrel").get<unsigned>(), 255u));
			w.temperature = j.at("temperature").get<float>();
			w.nextFireTime = j.at("nextFireTime").get<double>();
			w.currentLeadDir = vector3f(0.0f, 0.0f, 1.0f);
			w.data = WeaponData::FromJson(j.at("data"));
			m_weapons.push_back(std::move(w));
		}
		for (auto &g : m_groupPtrs)
			g->onTargetDeleted.disconnect();
		m_groupPtrs.clear();
		const Json &groups = in.at("groups");
		if (!groups.is_array() || groups.size() > kMaxGroups)
			throw SavedGameCorruptException("gun manager: more than 256 \"groups\" or not an array");
		for (const Json &j : groups) {
			auto g = std::make_unique<GroupState>();
			for (const Json &bit : j.at("weapons")) {
				const uint64_t index = bit.get<uint64_t>();
				if (index >= m_weapons.size())
					throw SavedGameCorruptException(
						"gun manager: group names weapon " + std::to_string(index) + " beyond the weapons saved");
				g->weapons.set(size_t(index));
			}
			// Only the number is kept here, for PostLoadFixup to resolve; 0 stands for no target.
			g->targetIndex = j.value("target", 0u);
			g->firing = j.at("firing").get<bool>();
			g->fireWithoutTargeting = j.value("fireWithoutTargeting", false);
			m_groupPtrs.push_back(std::move(g));
		}
	} catch (const Json::exception &e) {
		// Missing keys and wrong kinds surface as JSON library exceptions and are turned into the
		// one type that callers expect for a damaged save.
		throw SavedGameCorruptException(std::string("gun manager: ") + e.what());
	}
	// Every weapon sits in the group it names, and only there.
	for (size_t i = 0; i < m_weapons.size(); i++) {
		const unsigned group = m_weapons[i].group;
		if (group >= m_groupPtrs.size() || !m_groups[group].weapons[i])
			throw SavedGameCorruptException("gun manager: weapon " + std::to_string(i) + " is not in its group");
		for (size_t g = 0; g < m_groupPtrs.size(); g++) {
			if (g != group && m_groups[g].weapons[i])
				throw SavedGameCorruptException("gun manager: weapon " + std::to_string(i) + " is in two groups");
		}
	}
}

void GunManager::PostLoadFixup(Space *space)
{
	for (unsigned g = 0; g < m_groupPtrs.size(); g++) {
		const uint32_t index = m_groups[g].targetIndex;
		if (index == 0)
			continue;
		// Cleared before the lookup, so a second call does not resolve the same number again,
		// whether or not a body was found.
		m_groups[g].targetIndex = 0;
		// A number may name a ship its hyperspace cloud carries: out of the world, no target.
		Body *target = index < space->GetBodyIndexSize() ? space->GetBodyInWorldByIndex(index) : nullptr;
		// SetGroupTarget also connects the deletion signal, which assigning the pointer directly
		// would miss. A number that finds no body costs the group its target and a warning, not
		// the whole load.
		if (target)
			SetGroupTarget(g, target);
		else
			Log::Warning("Could not find target body index {} for ship {} (weapon group {})", index,
				m_ship ? m_ship->GetLabel() : std::string(), g);
	}
}
