#pragma once
// A ship's guns, kept as a body component ("GunManager", saved in the body's components):
// weapon mounts (model tags with a gimbal cone), the weapons on them with their firing data, and
// numbered groups that share a target and a trigger. Each step it aims every weapon of a targeted
// group at its target's lead point, cools the weapons and fires those that may, spawning a
// projectile or a beam per barrel. Main thread only.
//
// At most 256 weapons and 256 groups (0 to 255); group 0 always exists.

#include "core/Json.h"
#include "core/LuaWrappable.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "world/Projectile.h"

#include <sigc++/connection.h>

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Body;
class Ship;
class Space;

namespace SceneGraph {
	class MatrixTransform;
}

class GunManager : public LuaWrappable {
public:
	static constexpr size_t kMaxWeapons = 256;
	static constexpr size_t kMaxGroups = 256;
	using WeaponSet = std::bitset<kMaxWeapons>;

	struct WeaponMount {
		std::string id;
		std::string tagName; // empty: no tag; the mount then points along the ship's nose
		const SceneGraph::MatrixTransform *tag = nullptr;
		float gimbalLimit[2] = { 0.0f, 0.0f }; // tangents about the mount's x and y axes
	};

	struct WeaponData {
		float rpm = 1.0f;
		float heatPerShot = 0.0f;
		float cooling = 0.0f;
		float overheat = 1.0f;
		uint8_t type = 0; // 0: lead for the shot speed; 1: straight at the target
		uint8_t numBarrels = 1;
		bool staggerBarrels = false;
		ProjectileData projectile;
		std::string modelPath;

		// The script's form; missing keys keep the defaults above.
		static WeaponData FromJson(const Json &obj);
		void ToJson(Json &out) const;
	};

	struct WeaponState {
		std::string mountId;
		uint8_t group = 0;
		bool withinGimbalLimit = false;
		uint8_t lastBarrel = 0;
		float temperature = 0.0f;
		double nextFireTime = 0.0;
		vector3f currentLeadDir;
		vector3d currentLead;
		WeaponData data;
	};

	struct GroupState {
		WeaponSet weapons;
		Body *target = nullptr;
		uint32_t targetIndex = 0; // between load and fix-up
		bool firing = false;
		bool fireWithoutTargeting = false;
		sigc::connection onTargetDeleted;
	};

	GunManager() = default;
	~GunManager() override;
	GunManager(const GunManager &) = delete;
	GunManager &operator=(const GunManager &) = delete;

	// Binds the ship (resolving the tags of mounts read before it) and makes group 0.
	void Init(Ship *ship);
	Ship *GetShip() const { return m_ship; }

	bool AddWeaponMount(const std::string &id, const std::string &tagName, const float gimbalLimitDegrees[2]);
	bool RemoveWeaponMount(const std::string &id);
	// False without such a mount, with a weapon on it, or with 256 weapons mounted already.
	bool MountWeapon(const std::string &mountId, const WeaponData &data);
	void UnmountWeapon(const std::string &mountId);
	bool IsWeaponMounted(const std::string &mountId) const;
	size_t GetNumWeapons() const { return m_weapons.size(); }
	int GetWeaponIndexForHardpoint(const std::string &mountId) const;
	const WeaponState &GetWeapon(size_t index) const { return m_weapons[index]; }
	const std::map<std::string, WeaponMount> &GetMounts() const { return m_mounts; }

	void SetupDefaultGroups();
	// Refused (false) for a weapon index beyond the list or a group number above 255.
	bool AssignWeaponToGroup(size_t weaponIndex, unsigned group);
	void RemoveGroup(unsigned group);
	size_t GetNumGroups() const { return m_groups.size(); }
	const GroupState &GetGroup(unsigned group) const { return m_groups[group]; }
	void SetGroupTarget(unsigned group, Body *target);
	Body *GetGroupTarget(unsigned group) const;
	// Every group aiming at the body loses its target. A body leaves the world through
	// hyperspace without being deleted, and an aim reads its target's frame every step; the ship
	// passes on what its world tells it (Ship::NotifyRemoved).
	void NotifyRemoved(const Body *body);
	void SetGroupFiring(unsigned group, bool firing);
	void SetAllGroupsFiring(bool firing);
	void SetGroupFireWithoutTargeting(unsigned group, bool on);
	bool IsFiring() const { return m_isAnyFiring; }
	bool IsGroupFiring(unsigned group) const { return group < m_groups.size() && m_groups[group].firing; }
	vector3d GetGroupLeadPos(unsigned group) const;
	float GetGroupTemperature(unsigned group) const;
	void SetCoolingBoost(float boost) { m_coolingBoost = boost; }
	float GetCoolingBoost() const { return m_coolingBoost; }

	void StaticUpdate(float timeStep);
	bool FiredThisStep(size_t weapon) const { return weapon < kMaxWeapons && m_firedThisStep[weapon]; }
	bool StoppedLastStep(size_t weapon) const { return weapon < kMaxWeapons && m_stoppedLastStep[weapon]; }
	unsigned GetWeaponGroup(size_t weapon) const { return weapon < m_weapons.size() ? m_weapons[weapon].group : 0u; }
	bool IsBeam(size_t weapon) const { return weapon < m_weapons.size() && m_weapons[weapon].data.projectile.beam; }

	void SaveToJson(Json &out, Space *space) const;
	// Throws SavedGameCorruptException for a weapon index or group number beyond the limits (or,
	// for weapons, beyond the saved list), and for members of the wrong kind.
	void LoadFromJson(const Json &in, Space *space);
	void PostLoadFixup(Space *space);

	// The mount's transform in ship coordinates.
	matrix4x4f GetMountTransform(const WeaponMount &mount) const;

private:
	void CalcWeaponLead(WeaponState &weapon, const vector3d &p, const vector3d &v, const vector3d &a);
	void Fire(WeaponState &weapon);
	void RemoveGroupAt(unsigned group);
	void ConnectTarget(unsigned group);
	WeaponMount *FindMount(const std::string &id);
	const WeaponMount *FindMount(const std::string &id) const;

	// Groups live behind pointers so that a target notice keeps reaching its group after the
	// groups are renumbered.
	std::vector<std::unique_ptr<GroupState>> m_groupPtrs;
	struct GroupView {
		std::vector<std::unique_ptr<GroupState>> *groups;
		size_t size() const { return groups->size(); }
		GroupState &operator[](size_t i) const { return *(*groups)[i]; }
	} m_groups { &m_groupPtrs };
	std::vector<WeaponState> m_weapons;
	std::map<std::string, WeaponMount> m_mounts;
	WeaponSet m_firedThisStep;
	WeaponSet m_stoppedLastStep;
	WeaponSet m_stoppingThisStep;
	Ship *m_ship = nullptr;
	bool m_isAnyFiring = false;
	float m_coolingBoost = 1.0f;
};
