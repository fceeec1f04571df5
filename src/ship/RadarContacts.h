#pragma once
// The slot of a ship's radar contacts: what the ship's radar tracks, kept up to date each step and
// told when the ship's relation with a body changes. The contacts themselves come from the
// radar's library through the factory below; without one, ships have none.

#include <functional>
#include <memory>

class Body;
class Ship;

class RadarContacts {
public:
	virtual ~RadarContacts() = default;
	virtual void Update(float timeStep) = 0;
	virtual void UpdateRelation(const Body *body) = 0;

	using Factory = std::function<std::unique_ptr<RadarContacts>(Ship *ship)>;
	static void SetFactory(Factory factory);
	static std::unique_ptr<RadarContacts> Make(Ship *ship);
};
