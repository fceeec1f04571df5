/*
 * Init hangs the camera in the player's frame, Update moves it back and opens the context's
 * temporary frame, and Draw3D draws with that frame and closes it, so Update has to come before
 * Draw3D.
 */
#include "views/DeathView.h"

#include "views/ViewCamera.h"
#include "world/Body.h"
#include "world/GameContext.h"

DeathView::DeathView(Graphics::Renderer *renderer, float fovVertical) :
	View("DeathView"),
	m_cameraContext(CameraContext::ForRenderer(renderer, fovVertical))
{
	SetRenderer(renderer);
	m_camera = std::make_unique<ViewCamera>(m_cameraContext, renderer);
}

DeathView::~DeathView()
{
	// The camera goes first because it was built on this context.
	m_camera.reset();
	m_cameraContext.Reset();
}

CameraContext *DeathView::GetCameraContext() const
{
	return m_cameraContext.Get();
}

void DeathView::Init()
{
	const Body *player = GameContext::Get().GetPlayer();
	if (!player)
		return;
	// With a clip radius of 20 the distance starts at 100 and reaches 260 after one second of
	// updates.
	m_cameraDist = float(5.0 * player->GetClipRadius());
	m_cameraContext->SetCameraFrame(player->GetFrame());
	m_cameraContext->SetCameraPosition(player->GetInterpPosition() + vector3d(0.0, 0.0, m_cameraDist));
	m_cameraContext->SetCameraOrient(matrix3x3d::Identity());
}

void DeathView::Update()
{
	const GameContext &game = GameContext::Get();
	m_cameraDist += kRecedeSpeed * game.GetFrameTime();
	// Without a player the camera stays where it was last put, though the distance keeps growing.
	if (const Body *player = game.GetPlayer())
		m_cameraContext->SetCameraPosition(player->GetInterpPosition() + vector3d(0.0, 0.0, m_cameraDist));
	if (m_cameraContext->GetCameraFrame() == kNoFrame)
		return; // never set up: there is no frame to hang the camera in
	m_camera->SetSpace(game.GetSpace());
	m_cameraContext->BeginFrame();
	m_camera->Update();
}

void DeathView::Draw3D()
{
	if (m_cameraContext->GetTempFrame() == kNoFrame)
		return;
	if (m_renderer)
		m_cameraContext->ApplyDrawTransforms(m_renderer);
	m_camera->Draw(nullptr);
	m_cameraContext->EndFrame();
}
