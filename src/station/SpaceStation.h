#pragma once
// The body of a starport: a model body that either stands on a planet (a ground station whose
// bays are landing pads, surrounded by a city drawn from its first view on) or orbits and spins
// about its y axis (an orbital station whose bays lie inside). It keeps one docking record per
// bay, its own copy of its type's ports (for their in-use flags), four parking slots, its doors
// and its navigation lights. Space builds one per starport system body through the station
// factory SpaceStation::Init installs, and rebuilds them from saved games.
//
// The docking flow itself (clearance, the stage machine, launching, docking contacts) lives in
// SpaceStationDocking.cpp; the records here only hold the ship as a body so that this side needs
// nothing of ships. Main thread only.

#include "core/Quaternion.h"
#include "station/SpaceStationType.h"
#include "world/ModelBody.h"

#include <array>
#include <memory>
#include <vector>

class CityOnPlanet;
class NavLights;
class SystemBody;

namespace SceneGraph {
	class Animation;
}

class SpaceStation : public ModelBody {
public:
	// One bay's record.
	struct ShipDocking {
		Body *ship = nullptr; // the ship holding the bay
		uint32_t shipIndex = 0; // its saved-game body index, between loading and the fix-up
		DockStage stage = DockStage::NONE;
		double stagePos = 0.0; // progress through the stage, 0 to 1
		vector3d fromPos; // where the stage starts from
		Quaterniond fromRot = Quaterniond(1.0, 0.0, 0.0, 0.0);
		double maxOffset = 0.0; // squared distance from the pad centre a landed ship may keep
	};

	// Fills the station type registry (once; a second call does nothing), registers the saved
	// form of stations and installs the station factory of Space. Throws StationTypeLoadError
	// for a bad definition, and for a data set without a surface or without an orbital type
	// (every system with starports needs one of each).
	static void Init();
	// Empties the registry and takes the factory and the loader out again.
	static void Uninit();

	explicit SpaceStation(const SystemBody *sbody);
	// ModelBody's members, then "space_station"; throws SavedGameCorruptException when it does
	// not fit.
	SpaceStation(const Json &jsonObj, Space *space);
	~SpaceStation() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::SPACESTATION; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::SPACESTATION || ModelBody::IsType(type);
	}
	void PostLoadFixup(Space *space) override;
	vector3d GetAngVelocity() const override { return vector3d(0.0, m_type->angVel, 0.0); }
	bool OnCollision(Body *other, uint32_t flags, double relVel) override;
	void NotifyRemoved(const Body *removedBody) override;
	void StaticUpdate(const float timeStep) override;
	void TimeStepUpdate(const float timeStep) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	SystemBody *GetSystemBody() const override { return const_cast<SystemBody *>(m_sbody); }
	void SetLabel(const std::string &label) override;
	void UpdateInterpTransform(double alpha) override;
	vector3d GetTargetIndicatorPosition() const override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	const SpaceStationType *GetStationType() const { return m_type; }
	bool IsGroundStation() const { return m_type->dockMethod == SpaceStationType::DockMethod::SURFACE; }
	uint32_t GetNumDocks() const { return m_type->numDockingPorts; }

	// The record holding the ship, or -1.
	int GetMyDockingPort(const Body *ship) const;
	// Records with a ship, whatever their stage.
	int NumShipsDocked() const;
	// The first bay without a ship whose port takes the ship's collision radius (strictly
	// between the port's sizes), or -1.
	int GetFreeDockingPort(const Body *ship) const;
	// Ships near the station (Space's near-body index) less the ships holding bays.
	int GetNearbyTraffic(double radius) const;
	// Orbital stations only: slot 0 when free, else the first free of 1 to 3; false when all
	// four are taken (slots are never released and not saved).
	bool AllocateStaticSlot(int &slot);
	// Within 30 m of the model's "interior" bounds: the intensity falls from 1 to 0 over those
	// 30 m, the colour is grey; false (and nothing written) farther away.
	bool CalcInteriorLighting(const Body *other, double &intensity, Color &colour) const;

	const std::vector<ShipDocking> &GetShipDocking() const { return m_shipDocking; }
	std::vector<ShipDocking> &GetShipDockingForEdit() { return m_shipDocking; }
	const std::vector<SpaceStationType::Port> &GetPorts() const { return m_ports; }
	std::vector<SpaceStationType::Port> &GetPortsForEdit() { return m_ports; }
	// The station's copy of the port listing the bay (its in-use flag counts), or null.
	SpaceStationType::Port *FindPortByBay(int bayIndex);
	double GetDoorAnimationStep() const { return m_doorAnimationStep; }
	void SetDoorAnimationStep(double step) { m_doorAnimationStep = step; }
	double GetDoorAnimationState() const { return m_doorAnimationState; }
	SceneGraph::Animation *GetDoorAnimation() const { return m_doorAnimation; }
	NavLights *GetNavLights() const { return m_navLights.get(); }
	CityOnPlanet *GetAdjacentCity() const { return m_adjacentCity.get(); }
	double GetOldAngDisplacement() const { return m_oldAngDisplacement; }

	// The docking flow (SpaceStationDocking.cpp). DockingUpdate runs the bays' stage machine
	// and moves the doors; PlaceDockingShips puts each ship that is docking, undocking or
	// docked where its bay's stage holds it.
	void DockingUpdate(float timeStep);
	void PlaceDockingShips();
	// A bay for the ship; false (with "onDockingClearanceDenied") when none is free or it is too
	// far (the player's ship, beyond 100 km). A second request answers whether it holds one. A
	// body that is no ship of the running world (Space::HasBody) is refused with no event.
	bool GetDockingClearance(Body *ship);
	// Carries a docked ship out of its bay; false when the bay has no free port or the ship is
	// not of the world.
	bool LaunchShip(Body *ship, int bay);
	// Holds the ship docked in the bay (nothing for a ship not of the world).
	void SetDocked(Body *ship, int bay);
	void SetDockingStage(int bay, DockStage stage);
	bool LevelShip(int bay, float timeStep);
	void PositionDockedShip(Body *ship, int bay);
	void PositionDockingShip(Body *ship, int bay);
	// The pad pose of a bay, and that lowered by a ship's landing height.
	matrix4x4d GetBayTransform(int bay) const;
	matrix4x4d GetLandingPose(int bay, const Body *ship) const;

private:
	void InitStation();
	void SetFromShipPose(ShipDocking &sd);

	std::vector<ShipDocking> m_shipDocking;
	std::vector<SpaceStationType::Port> m_ports;
	double m_oldAngDisplacement = 0.0;
	const SpaceStationType *m_type = nullptr;
	const SystemBody *m_sbody = nullptr;
	std::unique_ptr<CityOnPlanet> m_adjacentCity;
	std::array<bool, 4> m_staticSlots = { false, false, false, false };
	SceneGraph::Animation *m_doorAnimation = nullptr;
	double m_doorAnimationStep = 0.0;
	double m_doorAnimationState = 0.0;
	std::unique_ptr<NavLights> m_navLights;
};
