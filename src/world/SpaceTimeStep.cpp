// Space: one physics step of the world and the response to collisions.

#include "world/Space.h"

#include "collider/CollMesh.h"
#include "collider/CollisionContact.h"
#include "lua/LuaEvent.h"
#include "lua/LuaTimer.h"
#include "world/DynamicBody.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>

// ---- Time step ----

namespace {

	void HandleContactCallback(CollisionContact *c)
	{
		Space::HandleContact(*c);
	}

} // namespace

void Space::HandleContact(const CollisionContact &c)
{
	Body *o1 = static_cast<Body *>(c.userData1);
	Body *o2 = static_cast<Body *>(c.userData2);
	if (!o1 || !o2)
		return;
	const bool dyn1 = o1->IsType(PhysicsObjectType::DYNAMICBODY);
	const bool dyn2 = o2->IsType(PhysicsObjectType::DYNAMICBODY);
	const vector3d &n = c.normal;

	if (dyn1 && dyn2) {
		auto *b1 = static_cast<DynamicBody *>(o1);
		auto *b2 = static_cast<DynamicBody *>(o2);
		const vector3d v1 = b1->GetVelocity(), v2 = b2->GetVelocity();
		const vector3d w1 = b1->GetAngVelocity(), w2 = b2->GetAngVelocity();
		const vector3d r1 = c.pos - b1->GetPosition(), r2 = c.pos - b2->GetPosition();
		const vector3d u1 = v1 + w1.Cross(r1), u2 = v2 + w2.Cross(r2);
		const double vn = (u1 - u2).Dot(n);
		if (vn > 0.0)
			return; // already separating
		if (!o1->OnCollision(o2, c.geomFlag, -vn))
			return;
		if (!o2->OnCollision(o1, c.geomFlag, -vn))
			return;
		const double m1 = b1->GetMass(), m2 = b2->GetMass();
		const double i1 = b1->GetAngularInertia(), i2 = b2->GetAngularInertia();
		const double k = 1.0 / m1 + 1.0 / m2 + n.Dot((r1.Cross(n) / i1).Cross(r1)) + n.Dot((r2.Cross(n) / i2).Cross(r2));
		const double j = -1.35 * vn / k;
		const vector3d impulse = n * j;
		const double t = c.timestep;
		b1->SetVelocity(v1 * (1.0 - 0.7 * t) + impulse / m1);
		b1->SetAngVelocity(w1 + r1.Cross(impulse) / i1);
		b2->SetVelocity(v2 * (1.0 - 0.7 * t) - impulse / m2);
		b2->SetAngVelocity(w2 - r2.Cross(impulse) / i2);
		return;
	}

	// Two bodies that cannot move (a station and a planet, say) have no mass to push with.
	if (!dyn1 && !dyn2)
		return;
	auto *mover = static_cast<DynamicBody *>(dyn1 ? o1 : o2);
	const vector3d v = mover->GetVelocity();
	const vector3d w = mover->GetAngVelocity();
	const vector3d r = c.pos - mover->GetPosition();
	const vector3d u = v + w.Cross(r);
	const double vn = u.Dot(n);
	if (vn > 0.0)
		return;
	if (!o1->OnCollision(o2, c.geomFlag, -vn))
		return;
	if (!o2->OnCollision(o1, c.geomFlag, -vn))
		return;
	const double m = mover->GetMass(), inertia = mover->GetAngularInertia();
	const double k = 1.0 / m + n.Dot((r.Cross(n) / inertia).Cross(r));
	const double j = -1.35 * vn / k;
	const vector3d impulse = n * j;
	const double t = c.timestep;
	// Lift out of the ground by what exceeds a small tolerance, scaled by the step.
	const double eps = double(0.005f);
	const double push = std::min(c.depth + eps, std::max(0.0, c.depth - eps) * t);
	mover->SetPosition(mover->GetPosition() + n * push);
	const double damping = double(float(std::max(0.0, 1.0 - 0.7 * t)));
	vector3d vNew = v * damping + impulse / m;
	if (vNew.LengthSqr() < 0.1)
		vNew = vector3d();
	mover->SetVelocity(vNew);
	mover->SetAngVelocity(w + r.Cross(impulse) / inertia);
}

void Space::TimeStep(float step)
{
	if (m_game->TakeBackgroundRefreshRequest())
		RefreshBackground();
	m_bodyIndexValid = false;
	m_sbodyIndexValid = false;

	Frame::CollideFrames(&HandleContactCallback);

	// Terrain contacts of moving bodies in the frame their planet lives in. Walks by index up to
	// the length at the start: a body a collision adds waits for the next step. Neighbours mostly
	// share a frame, so whether a frame has a planet surface is looked up once for a run of them,
	// before the body itself is looked at (most bodies are in frames without one); a contact
	// forgets it, as its handlers may change anything.
	bool surfaceKnown = false;
	FrameId surfaceFrame = kNoFrame;
	Body *surfaceBody = nullptr;
	const TerrainSurface *surface = nullptr;
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i) {
		Body *b = m_bodies[i];
		if (!surfaceKnown || b->GetFrame() != surfaceFrame) {
			surfaceKnown = true;
			surfaceFrame = b->GetFrame();
			surfaceBody = nullptr;
			surface = nullptr;
			if (const Frame *f = Frame::GetFrame(surfaceFrame)) {
				Body *astro = f->GetBody();
				if (astro && astro->GetFrame() == f->GetId() && astro->IsType(PhysicsObjectType::TERRAINBODY)) {
					surfaceBody = astro;
					surface = dynamic_cast<const TerrainSurface *>(astro);
				}
			}
		}
		if (!surface || !b->IsType(PhysicsObjectType::DYNAMICBODY))
			continue;
		auto *dyn = static_cast<DynamicBody *>(b);
		if (!dyn->IsMoving())
			continue;
		Body *astro = surfaceBody;
		const TerrainSurface *terrain = surface;
		RefCountedPtr<CollMesh> mesh = dyn->GetCollMesh();
		if (!mesh)
			continue;
		const double d = b->GetPosition().Length();
		if (!(d > 0.0))
			continue;
		const double bottom = d + mesh->GetAabb().min.y;
		if (bottom >= 2.0 * terrain->GetMaxFeatureRadius())
			continue;
		const vector3d up = b->GetPosition() / d;
		const double height = terrain->GetTerrainHeight(up);
		if (bottom >= height)
			continue;
		CollisionContact c;
		c.pos = b->GetPosition();
		c.normal = up;
		c.depth = height - bottom;
		c.distance = 0.0;
		c.timestep = step;
		c.triIdx = -1;
		c.geomFlag = 0;
		c.userData1 = b;
		c.userData2 = astro;
		HandleContact(c);
		surfaceKnown = false;
	}

	// No frame moves during this pass: neighbours in one frame share their children's placements.
	Body::ChildFrames childFrames;
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i)
		m_bodies[i]->UpdateFrame(childFrames);

	// Bodies added here are updated in the same pass: the length is read again each time.
	for (size_t i = 0; i < m_bodies.size(); ++i)
		m_bodies[i]->StaticUpdate(step);

	Frame::UpdateOrbitRails(m_game->GetTime(), m_game->GetTimeStep());

	// Every body present after the static pass moves; one added while moving waits a step.
	for (size_t i = 0, n = m_bodies.size(); i < n; ++i)
		m_bodies[i]->TimeStepUpdate(step);

	LuaEvent::Emit();
	if (LuaTimer *timer = m_game->GetLuaTimer())
		timer->Tick();

	UpdateBodies();
	m_bodyNearFinder.Prepare();
}
