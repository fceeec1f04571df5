#pragma once
// A ship's radar: the ships within 100 km of the player's ship, each with its distance, its
// friend-or-foe class and a short trail of past positions, and the world's stations, planets and
// stars. Every ship owns one; only the player's is ever filled. The world view draws the trails.
//
// A contact never reads a body that has left the world: the owner hands every removal to
// NotifyRemoved, which drops that body's contacts at once. Main thread only.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/Seam.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "world/Frame.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Body;
class Ship;

namespace Graphics {
	class Material;
	class Renderer;
	namespace Drawables {
		class Lines;
	}
} // namespace Graphics

// Friend or foe, as the radar classes a body for its owner.
enum IFF : int32_t {
	IFF_UNKNOWN = 0, // not a ship
	IFF_NEUTRAL = 1,
	IFF_ALLY = 2, // relation 100
	IFF_HOSTILE = 3, // relation 0, or its AI attacks the owner
};

// The past positions of a body in one frame, drawn as a line that fades towards the oldest.
class HudTrail {
public:
	static constexpr int kMaxPoints = 100;
	static constexpr float kSampleInterval = 0.1f; // seconds of game time

	// The material is made on the game context's renderer; without one the trail draws nothing.
	HudTrail(Body *body, const Color &color);
	~HudTrail();
	HudTrail(const HudTrail &) = delete;
	HudTrail &operator=(const HudTrail &) = delete;

	void Update(float timeStep);
	// Drops every point and binds the trail to the frame; kNoFrame unbinds it until the next
	// sample rebinds it to the body's frame.
	void Reset(FrameId frame);
	void Render(Graphics::Renderer *r);

	void SetColor(const Color &color) { m_color = color; }
	const Color &GetColor() const { return m_color; }
	// The transform from the player's frame to the camera's, written by the world view each frame.
	void SetTransform(const matrix4x4d &m) { m_transform = m; }
	const matrix4x4d &GetTransform() const { return m_transform; }
	const std::deque<vector3d> &GetPoints() const { return m_points; }
	FrameId GetTrailFrame() const { return m_trailFrame; }
	Body *GetBody() const { return m_body; }

private:
	Body *m_body;
	FrameId m_trailFrame;
	float m_timer = 0.0f;
	Color m_color;
	matrix4x4d m_transform = matrix4x4d::Identity();
	std::deque<vector3d> m_points;
	RefCountedPtr<Graphics::Material> m_material;
	std::unique_ptr<Graphics::Drawables::Lines> m_lines;
};

struct RadarContact {
	RadarContact() = default;
	explicit RadarContact(Body *b) :
		body(b) {}

	Body *body = nullptr;
	std::unique_ptr<HudTrail> trail; // ship contacts only
	double distance = 0.0; // metres, refreshed while the body flies
	IFF iff = IFF_UNKNOWN;
	bool seen = true;
};

class RadarContacts {
public:
	static constexpr double kRange = 100000.0; // metres

	explicit RadarContacts(Ship *owner);
	virtual ~RadarContacts();

	// Refreshes the lists; does nothing unless the owner is the player's ship.
	virtual void Update(float timeStep);
	// Recomputes the class and trail colour of that body's contacts.
	virtual void UpdateRelation(const Body *body);
	// The body leaves the world: its contacts go now, so nothing reads it afterwards.
	void NotifyRemoved(const Body *body);
	// The player's ship changed frame: every trail is emptied and bound to the new frame.
	void ResetTrails();
	void RebuildStaticBodies();

	IFF GetIFF(const Body *body) const;
	static Color GetIFFColor(IFF iff);
	// The nearest hostile ship; in mode 1 the next hostile ship after current (never current
	// itself; none after the last one or when current is no contact).
	Body *GetNearestHostile(int mode, const Body *current);

	const std::vector<RadarContact> &GetContacts() const { return m_contacts; }
	std::vector<RadarContact> &GetContacts() { return m_contacts; }
	const std::vector<RadarContact> &GetStaticBodies() const { return m_staticBodies; }

	// For a library that replaces the radar; empty, a ship gets this class.
	static Seam<std::unique_ptr<RadarContacts>(Ship *ship)> factory;
	static std::unique_ptr<RadarContacts> Make(Ship *ship);

private:
	Ship *m_owner;
	std::vector<RadarContact> m_contacts;
	std::vector<RadarContact> m_staticBodies;
};
