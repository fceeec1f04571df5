#pragma once
// The visible mark of a hyperspace jump: a flickering disc drifting with the velocity of the ship
// that made it. A departure cloud stays where a ship left the system; an arrival cloud carries a
// ship on its way in and releases it once its due date has passed. Two days after its birth a
// cloud removes itself. The cloud owns the ship it carries (which is not in Space meanwhile) and
// saves it inside its own record.

#include "world/Body.h"
#include "world/Space.h"

#include "core/Seam.h"

#include <memory>

class Ship;

class HyperspaceCloud : public Body, public BodyCarrier {
public:
	static constexpr double kLifetime = 172800.0; // s: two days
	static constexpr double kRadius = 1000.0; // m, before the flicker

	// Takes the ship (may be null).
	HyperspaceCloud(Ship *ship, double dueDate, bool isArrival);
	// Throws SavedGameCorruptException when the record does not fit, also when "ship" holds
	// anything but a ship's record.
	HyperspaceCloud(const Json &jsonObj, Space *space);
	~HyperspaceCloud() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::HYPERSPACECLOUD; }
	bool IsType(PhysicsObjectType type) const override { return type == PhysicsObjectType::HYPERSPACECLOUD; }
	void PostLoadFixup(Space *space) override;
	void SetVelocity(const vector3d &v) override { m_vel = v; }
	vector3d GetVelocity() const override { return m_vel; }
	// Passed on to the ship inside: it is out of the world, so the world does not tell it, yet
	// it keeps its orders and gun targets for when it comes out.
	void NotifyRemoved(const Body *removedBody) override;
	void NotifyFramesDeleted() override;
	void TimeStepUpdate(const float timeStep) override;
	void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
		const matrix4x4d &viewTransform) override;
	void UpdateInterpTransform(double alpha) override;
	void SaveToJson(Json &jsonObj, Space *space) override;

	void SetIsArrival(bool isArrival);
	bool IsArrival() const { return m_isArrival; }
	Ship *GetShip() const { return m_ship.get(); }
	Body *GetCarriedBody() const override;
	// The caller takes the ship.
	Ship *EvictShip();
	double GetDueDate() const { return m_due; }
	void SetDueDate(double due) { m_due = due; }
	double GetBirthDate() const { return m_birthDate; }
	bool IsBeingKilled() const { return m_isBeingKilled; }

	// The player's side of a release: its combat and follow targets (filled where the player's
	// loader is registered).
	static Seam<void(HyperspaceCloud *cloud, Ship *ship)> release;
	// The game's side of a cloud's expiry: its list of clouds carried through a jump.
	static Seam<void(HyperspaceCloud *cloud)> expiry;

	// The disc's scale for a noise value: 1 + 0.2 n.
	static float FlickerScale(double noise) { return 1.0f + 0.2f * float(noise); }

	static void FreeGraphics();
	static void RegisterLoader();

private:
	std::unique_ptr<Ship> m_ship;
	vector3d m_vel;
	double m_birthDate = 0.0;
	double m_due = 0.0;
	bool m_isArrival = false;
	bool m_isBeingKilled = false;
};
