/*
 * Tracks the ships around the player's ship, rates each as friend or foe, records a fading trail
 * for each and finds hostiles for targeting. Update does its work only while the owner is the
 * player: it marks contacts still in range, adds new ones, then drops the unmarked and refreshes
 * the rest. The rating colours the trail and also decides what GetNearestHostile returns.
 * NotifyRemoved takes a departing body out of both lists at once, without waiting for the next
 * Update.
 */
#include "ship/RadarContacts.h"

#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/drawables/Lines.h"
#include "ship/Ship.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>

// Trails.

namespace {
	// Scratch vertex lists shared by every trail's drawing.
	std::vector<vector3f> &TrailPositions()
	{
		// Both lists are shared, so Render clears them first and must finish before another trail
		// draws. It writes one vertex per stored point, so the reserved size is enough.
		static std::vector<vector3f> positions = [] {
			std::vector<vector3f> v;
			v.reserve(HudTrail::kMaxPoints);
			return v;
		}();
		return positions;
	}
	std::vector<Color> &TrailColors()
	{
		static std::vector<Color> colors = [] {
			std::vector<Color> v;
			v.reserve(HudTrail::kMaxPoints);
			return v;
		}();
		return colors;
	}
} // namespace

HudTrail::HudTrail(Body *body, const Color &color) :
	m_body(body),
	m_trailFrame(body->GetFrame()),
	m_color(color),
	m_lines(std::make_unique<Graphics::Drawables::Lines>())
{
	if (Graphics::Renderer *r = GameContext::Get().GetRenderer()) {
		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::ALPHA_ONE;
		rsd.cullMode = Graphics::CullMode::BACK;
		rsd.primitiveType = Graphics::PrimitiveType::LINE_STRIP;
		rsd.depthTest = true;
		rsd.depthWrite = false;
		m_material.Reset(r->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd, m_lines->GetVertexFormatDesc()));
	}
}

HudTrail::~HudTrail() = default;

void HudTrail::Update(float timeStep)
{
	m_timer += timeStep;
	if (m_timer > kSampleInterval) {
		m_timer = 0.0f;
		// Reset(kNoFrame) leaves the trail without a frame; the next sample adopts the body's
		// current one and starts afresh.
		if (m_trailFrame == kNoFrame) {
			m_trailFrame = m_body->GetFrame();
			m_points.clear();
		}
		// Positions are relative to a frame, so points from two frames would not join up. After a
		// frame change nothing is added until Reset names the new frame.
		if (m_body->GetFrame() == m_trailFrame)
			m_points.push_back(m_body->GetInterpPosition());
	}
	while (m_points.size() > size_t(kMaxPoints))
		m_points.pop_front();
}

void HudTrail::Reset(FrameId frame)
{
	m_trailFrame = frame;
	m_points.clear();
}

void HudTrail::Render(Graphics::Renderer *r)
{
	const size_t n = m_points.size();
	if (n <= 1 || !r || !m_material)
		return;
	// Drawn around the body's current place.
	const vector3d bodyPos = m_body->GetInterpPosition();
	const vector3d moved = m_transform.ApplyRotationOnly(bodyPos);
	// Adds to the translation already there, so the transform has to be set anew before each draw
	// or the offsets would build up.
	m_transform[12] += moved.x;
	m_transform[13] += moved.y;
	m_transform[14] += moved.z;
	m_transform[15] = 1.0;

	std::vector<vector3f> &positions = TrailPositions();
	std::vector<Color> &colors = TrailColors();
	positions.clear();
	colors.clear();
	positions.push_back(vector3f(0.0f));
	colors.push_back(Color(0, 0, 0, 0));
	// From the newest point back to the second oldest, fading as it goes.
	float t = 1.0f;
	const float step = 1.0f / float(n);
	for (size_t i = n - 1; i > 0; --i) {
		// Subtracted in doubles before narrowing, so that large frame coordinates do not cost the
		// trail its precision.
		const vector3d p = m_points[i] - bodyPos;
		positions.push_back(vector3f(float(p.x), float(p.y), float(p.z)));
		Color c = m_color;
		// With 4 points the step is 0.25, and the three drawn get alphas 191, 127 and 63, newest
		// first.
		c.a = uint8_t((t - step) * 255.0f);
		colors.push_back(c);
		t -= step;
	}
	r->SetTransform(matrix4x4f(m_transform));
	m_lines->SetData(int(positions.size()), positions.data(), colors.data());
	m_lines->Draw(r, m_material.Get());
}

// Contacts.

RadarContacts::RadarContacts(Ship *owner) :
	m_owner(owner)
{
}

RadarContacts::~RadarContacts() = default;

Color RadarContacts::GetIFFColor(IFF iff)
{
	switch (iff) {
	case IFF_NEUTRAL: return Color(0, 0, 255, 255);
	case IFF_ALLY: return Color(0, 255, 0, 255);
	case IFF_HOSTILE: return Color(255, 0, 0, 255);
	default: return Color(128, 128, 128, 255);
	}
}

// Relation 0 is hostile, 100 an ally and anything between neutral, but an attack on the owner
// overrides even 100. Null and bodies that are not ships are unknown.
IFF RadarContacts::GetIFF(const Body *body) const
{
	if (!body || !body->IsType(PhysicsObjectType::SHIP))
		return IFF_UNKNOWN;
	const Ship *ship = static_cast<const Ship *>(body);
	const uint8_t r = m_owner->GetRelationWith(body);
	// Only an attack on the owner makes a ship hostile: an ally fighting a third ship stays an ally.
	if (r == 0 || ship->AIIsAttacking(m_owner))
		return IFF_HOSTILE;
	return r == 100 ? IFF_ALLY : IFF_NEUTRAL;
}

void RadarContacts::Update(float timeStep)
{
	Space *space = GameContext::Get().GetSpace();
	if (!space || GameContext::Get().GetPlayer() != m_owner)
		return;
	RebuildStaticBodies();

	for (Body *b : space->GetBodiesMaybeNear(m_owner, kRange)) {
		if (b == m_owner || !b->IsType(PhysicsObjectType::SHIP) || b->IsDead())
			continue;
		auto it = std::find_if(m_contacts.begin(), m_contacts.end(), [b](const RadarContact &c) { return c.body == b; });
		if (it != m_contacts.end()) {
			it->seen = true;
			continue;
		}
		RadarContact c(b);
		c.iff = GetIFF(b);
		c.trail = std::make_unique<HudTrail>(b, GetIFFColor(c.iff));
		m_contacts.push_back(std::move(c));
	}

	for (auto it = m_contacts.begin(); it != m_contacts.end();) {
		if (!it->seen) {
			it = m_contacts.erase(it);
			continue;
		}
		const Ship *ship = static_cast<const Ship *>(it->body);
		if (ship->GetFlightState() == ShipFlightState::FLYING) {
			it->distance = it->body->GetPositionRelTo(m_owner).Length();
			it->iff = GetIFF(it->body);
			it->trail->SetColor(GetIFFColor(it->iff));
			it->trail->Update(timeStep);
		} else {
			// A ship that is not flying stays listed with its last distance and rating, but its
			// trail is emptied and starts again when it flies.
			it->trail->Reset(kNoFrame);
		}
		// Cleared for the next Update, where a ship no longer found nearby stays unmarked and is
		// erased.
		it->seen = false;
		++it;
	}
}

void RadarContacts::RebuildStaticBodies()
{
	m_staticBodies.clear();
	Space *space = GameContext::Get().GetSpace();
	if (!space)
		return;
	for (Body *b : space->GetBodies()) {
		const PhysicsObjectType t = b->GetType();
		if (t == PhysicsObjectType::SPACESTATION || t == PhysicsObjectType::PLANET || t == PhysicsObjectType::STAR)
			m_staticBodies.emplace_back(b);
	}
}

void RadarContacts::UpdateRelation(const Body *body)
{
	for (RadarContact &c : m_contacts) {
		if (c.body != body)
			continue;
		// Shows a changed relation at once, and also for a ship that is not flying, whose rating
		// Update leaves alone.
		c.iff = GetIFF(body);
		if (c.trail)
			c.trail->SetColor(GetIFFColor(c.iff));
	}
}

void RadarContacts::NotifyRemoved(const Body *body)
{
	auto gone = [body](const RadarContact &c) { return c.body == body; };
	m_contacts.erase(std::remove_if(m_contacts.begin(), m_contacts.end(), gone), m_contacts.end());
	m_staticBodies.erase(std::remove_if(m_staticBodies.begin(), m_staticBodies.end(), gone), m_staticBodies.end());
}

void RadarContacts::ResetTrails()
{
	for (RadarContact &c : m_contacts) {
		// A trail takes samples only while its ship is in the frame given here, so a ship in
		// another frame than the owner's gathers no points.
		if (c.trail)
			c.trail->Reset(m_owner->GetFrame());
	}
}

Body *RadarContacts::GetNearestHostile(int mode, const Body *current)
{
	if (!m_owner->IsType(PhysicsObjectType::PLAYER))
		return nullptr;
	// Reorders the contact list itself, so positions held in it do not survive the call. The
	// stable sort keeps equally distant ships in the same order from call to call.
	std::stable_sort(m_contacts.begin(), m_contacts.end(),
		[](const RadarContact &a, const RadarContact &b) { return a.distance < b.distance; });
	for (const RadarContact &c : m_contacts) {
		if (!c.body->IsType(PhysicsObjectType::SHIP))
			continue;
		// Passes over everything up to and including the current target, then takes the next
		// hostile. With a hostile at 1 km, a neutral at 2 and a hostile at 3, current being the
		// first gives the third. A current target that is not listed gives null.
		if (mode == 1 && current) {
			if (c.body == current)
				current = nullptr;
			continue;
		}
		if (c.iff == IFF_HOSTILE)
			return c.body;
	}
	return nullptr;
}
