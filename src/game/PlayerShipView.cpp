/*
 * Passes the world view's camera calls on to one ShipViewController and answers, as its Host, what
 * that controller asks about the game. The player is looked up afresh on each such call, so no
 * pointer to the ship is held between calls. The constructor only keeps a reference to the config;
 * Init hands it on.
 */
#include "game/PlayerShipView.h"

#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "ship/PlayerShipController.h"
#include "ship/Player.h"
#include "ship/Ship.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"

// The controller receives this object while it is still being built; m_shipView is declared last,
// so m_view and m_config are already set by then.
PlayerShipView::PlayerShipView(WorldView *view, Input::Manager *input, const IniConfig &config) :
	m_view(view),
	m_config(config),
	m_shipView(std::make_unique<ShipViewController>(this, input))
{
}

PlayerShipView::~PlayerShipView() = default;

std::unique_ptr<PlayerViewController> PlayerShipView::Make(WorldView *view)
{
	// The cast gives null both for no player and for one that is not a ModelBody. Kx::config is
	// dereferenced below, so it is tested here.
	if (!view || !Kx::input || !Kx::config || !dynamic_cast<ModelBody *>(GameContext::Get().GetPlayer()))
		return nullptr;
	return std::make_unique<PlayerShipView>(view, Kx::input, *Kx::config);
}

void PlayerShipView::Init()
{
	m_shipView->Init(m_config);
}

bool PlayerShipView::IsExteriorView() const
{
	return m_shipView->IsExteriorView();
}

int PlayerShipView::GetInternalCameraMode() const
{
	// -1 means no internal camera is in use; the second test guards the dereference below.
	if (m_shipView->GetCamType() != CameraController::INTERNAL || !m_shipView->GetInternalCameraController())
		return -1;
	return int(m_shipView->GetInternalCameraController()->GetMode());
}

void PlayerShipView::SaveToJson(Json &obj)
{
	m_shipView->SaveToJson(obj);
}

void PlayerShipView::LoadFromJson(const Json &obj)
{
	m_shipView->LoadFromJson(obj);
}

void PlayerShipView::Activated()
{
	m_shipView->Activated();
}

void PlayerShipView::Deactivated()
{
	m_shipView->Deactivated();
}

void PlayerShipView::Update()
{
	m_shipView->Update();
}

void PlayerShipView::Draw(Camera *camera)
{
	m_shipView->Draw(camera);
}

RefCountedPtr<CameraPlacement> PlayerShipView::GetCameraContext()
{
	return RefCountedPtr<CameraPlacement>(m_view->GetCameraContext());
}

ModelBody *PlayerShipView::GetPlayerShip()
{
	return dynamic_cast<ModelBody *>(GameContext::Get().GetPlayer());
}

bool PlayerShipView::IsPlayerParked() const
{
	const auto *ship = dynamic_cast<const Ship *>(GameContext::Get().GetPlayer());
	return ship &&
		(ship->GetFlightState() == ShipFlightState::DOCKED || ship->GetFlightState() == ShipFlightState::LANDED);
}

void PlayerShipView::SetPlayerInvertMouse(bool invert)
{
	auto *ship = dynamic_cast<Ship *>(GameContext::Get().GetPlayer());
	// Without a player, or with one that is no Ship or has another kind of controller, the setting
	// is dropped silently.
	if (auto *controller = ship ? dynamic_cast<PlayerShipController *>(ship->GetController()) : nullptr)
		controller->SetInvertMouse(invert);
}

bool PlayerShipView::GetCameraPlacement(vector3d *position, vector3d *direction) const
{
	const CameraController *camera = m_shipView->GetCameraController();
	// On false both outputs keep their old values. On success they are written without a null
	// test, so callers must pass valid pointers.
	if (!camera)
		return false;
	*position = camera->GetPosition();
	*direction = -camera->GetOrient().VectorZ();
	return true;
}

void PlayerShipView::OnCockpitActivated()
{
	if (Kx::player)
		Kx::player->OnCockpitActivated();
}

ShipCockpit *PlayerShipView::GetPlayerCockpit()
{
	return Kx::player ? Kx::player->GetCockpit() : nullptr;
}

Graphics::Renderer *PlayerShipView::GetRenderer()
{
	return Kx::renderer;
}
