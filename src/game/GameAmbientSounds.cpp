/*
 * Answers the ambient sounds' questions about the player's surroundings by asking the installed
 * game context, the frames and the world view afresh on each call. Player state comes from the
 * context's player body, frame queries take an id that is looked up again each time, and camera
 * state comes from the world view's controller. Nothing is cached; the borrowed world view pointer
 * is the only state. Whatever is absent yields a neutral answer, such as no value, no frame, zero
 * or flying.
 */
#include "game/GameAmbientSounds.h"

#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "game/PlayerShipView.h"
#include "ship/Ship.h"
#include "views/WorldView.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Planet.h"
#include "world/Space.h"

namespace {
	// A missing body gives no value at all, which callers can tell from a body whose fields are
	// zero.
	std::optional<AmbientSounds::BodyInfo> InfoOf(const SystemBody *sbody)
	{
		if (!sbody)
			return std::nullopt;
		AmbientSounds::BodyInfo info;
		info.type = int32_t(sbody->type);
		info.seed = sbody->seed;
		info.mass = sbody->mass;
		info.life = sbody->life;
		info.atmosDensity = sbody->atmosDensity;
		return info;
	}

	const Ship *PlayerShip()
	{
		// The context's player may be a body that is not a ship; the cast then gives null and
		// callers treat it as having no ship.
		return dynamic_cast<const Ship *>(GameContext::Get().GetPlayer());
	}
} // namespace

GameAmbientSounds::GameAmbientSounds(WorldView *worldView) :
	m_worldView(worldView)
{
}

AmbientSounds::FlightState GameAmbientSounds::GetFlightState() const
{
	const Ship *ship = PlayerShip();
	if (!ship)
		return AmbientSounds::FlightState::Flying;
	switch (ship->GetFlightState()) {
	case ShipFlightState::DOCKED:
		return AmbientSounds::FlightState::Docked;
	case ShipFlightState::LANDED:
		return AmbientSounds::FlightState::Landed;
	// Docking, undocking, jumping and hyperspace all count as flying.
	default:
		return AmbientSounds::FlightState::Flying;
	}
}

bool GameAmbientSounds::IsExteriorView() const
{
	const PlayerViewController *controller = m_worldView ? m_worldView->GetShipViewController() : nullptr;
	return controller && controller->IsExteriorView();
}

sigc::signal<void> *GameAmbientSounds::GetCameraChangedSignal()
{
	// Only a PlayerShipView has this signal; another controller gives null. The pointer leads into
	// the view, so it must not be used after the view is gone.
	auto *view = m_worldView ? dynamic_cast<PlayerShipView *>(m_worldView->GetShipViewController()) : nullptr;
	return view ? &view->GetShipView().onChangeCamType : nullptr;
}

bool GameAmbientSounds::IsHyperspace() const
{
	return GameContext::Get().IsHyperspace();
}

std::optional<uint32_t> GameAmbientSounds::GetSystemSeed() const
{
	const Space *space = GameContext::Get().GetSpace();
	RefCountedPtr<StarSystem> system = space ? space->GetStarSystem() : RefCountedPtr<StarSystem>();
	// A system may have any seed, so its absence is reported as no value and not as 0.
	if (!system)
		return std::nullopt;
	return system->GetSeed();
}

std::optional<AmbientSounds::BodyInfo> GameAmbientSounds::GetDockedStationBody() const
{
	const Ship *ship = PlayerShip();
	const Body *station = ship ? ship->GetDockedWith() : nullptr;
	return station ? InfoOf(station->GetSystemBody()) : std::nullopt;
}

AmbientSounds::FrameId GameAmbientSounds::GetPlayerFrame() const
{
	const Body *player = GameContext::Get().GetPlayer();
	return player ? player->GetFrame() : AmbientSounds::kNoFrame;
}

vector3d GameAmbientSounds::GetPlayerPosition() const
{
	const Body *player = GameContext::Get().GetPlayer();
	// Given in the player's own frame, so it means something only together with GetPlayerFrame.
	// The zero vector also stands for no player, which kNoFrame from that method tells apart.
	return player ? player->GetPosition() : vector3d();
}

vector3d GameAmbientSounds::GetPlayerVelocity() const
{
	const Body *player = GameContext::Get().GetPlayer();
	return player ? player->GetVelocity() : vector3d();
}

AmbientSounds::FrameId GameAmbientSounds::GetParentFrame(AmbientSounds::FrameId frame) const
{
	const Frame *f = Frame::GetFrame(frame);
	return f ? f->GetParent() : AmbientSounds::kNoFrame;
}

bool GameAmbientSounds::IsRotatingFrame(AmbientSounds::FrameId frame) const
{
	const Frame *f = Frame::GetFrame(frame);
	return f && f->IsRotating();
}

std::optional<AmbientSounds::BodyInfo> GameAmbientSounds::GetFrameSystemBody(AmbientSounds::FrameId frame) const
{
	const Frame *f = Frame::GetFrame(frame);
	return f ? InfoOf(f->GetSystemBody()) : std::nullopt;
}

bool GameAmbientSounds::IsFrameBodyPlanet(AmbientSounds::FrameId frame) const
{
	const Frame *f = Frame::GetFrame(frame);
	return f && f->GetBody() && f->GetBody()->IsType(PhysicsObjectType::PLANET);
}

double GameAmbientSounds::GetAtmosphericDensity(AmbientSounds::FrameId frame, double distance) const
{
	const Frame *f = Frame::GetFrame(frame);
	// The cast covers both a frame without a body and one whose body is not a Planet: neither has
	// air.
	const auto *planet = f ? dynamic_cast<const Planet *>(f->GetBody()) : nullptr;
	if (!planet)
		return 0.0;
	double pressure = 0.0, density = 0.0;
	// The call fills in pressure as well, which is not needed here.
	planet->GetAtmosphericState(distance, &pressure, &density);
	return density;
}
