#include "views/ObjectViewerView.h"

#include "core/Random.h"
#include "galaxy/SystemBody.h"
#include "graphics/Light.h"
#include "graphics/Renderer.h"
#include "graphics/drawables/Axes3D.h"
#include "input/InputManager.h"
#include "lang/TextFormat.h"
#include "ship/Player.h"
#include "ui/Lua.h"
#include "views/ViewCamera.h"
#include "world/Body.h"
#include "world/GameContext.h"
#include "world/TerrainBody.h"

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

	// A 30° turn about x times a 15° turn about y: the target is seen a little from above and
	// from the side.
	constexpr double kStartRotation[3][3] = {
		{ 0.9659258, 0.0, 0.258819 },
		{ 0.1294095, 0.8660254, -0.4829629 },
		{ -0.2241439, 0.5, 0.8365163 },
	};

	// No title bar, resize, scroll bar, collapse or background, never brought to the front.
	constexpr ImGuiWindowFlags kWindowFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
		ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
		ImGuiWindowFlags_NoBringToFrontOnFocus;

	// The light around the target besides the fixed light: what the world's camera gives a body
	// in open space.
	const Color kAmbient(13, 13, 13, 255);

	double FromFixed(fixed f) { return double(f.v) / 4294967296.0; }

	bool DragDouble(const char *label, const char *id, double &value, float speed, double min, double max)
	{
		ImGui::TextUnformatted(label);
		return ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &min, &max, "%.3f");
	}

} // namespace

Body *ObjectViewerView::PlayerNavTarget()
{
	const Player *player = dynamic_cast<const Player *>(GameContext::Get().GetPlayer());
	return player ? player->GetNavTarget() : nullptr;
}

ObjectViewerView::ObjectViewerView(Graphics::Renderer *renderer, Input::Manager *input, float fovVertical) :
	View("ObjectViewerView"),
	m_input(input),
	m_navTarget(&ObjectViewerView::PlayerNavTarget),
	m_cameraContext(CameraContext::ForRenderer(renderer, fovVertical))
{
	SetRenderer(renderer);
	m_camera = std::make_unique<ViewCamera>(m_cameraContext, renderer);
	if (const Body *player = GameContext::Get().GetPlayer()) {
		m_cameraContext->SetCameraFrame(player->GetFrame());
		m_cameraContext->SetCameraPosition(player->GetInterpPosition() + vector3d(0.0, 0.0, m_viewingDist));
	}
	m_cameraContext->SetCameraOrient(matrix3x3d::Identity());
}

ObjectViewerView::~ObjectViewerView()
{
	m_lastTargetDeleted.disconnect();
	m_camera.reset();
	m_cameraContext.Reset();
}

CameraContext *ObjectViewerView::GetCameraContext() const
{
	return m_cameraContext.Get();
}

void ObjectViewerView::OnActivate()
{
	m_camRot = matrix4x4d::FromRows(kStartRotation);
}

bool ObjectViewerView::KeyDown(int key) const
{
	if (!m_input)
		return false;
	const auto it = m_input->keyState.find(SDL_Keycode(key));
	return it != m_input->keyState.end() && (it->second & (Input::STATE_PRESSED | Input::STATE_HELD));
}

void ObjectViewerView::Update()
{
	const float rate = (KeyDown(SDLK_LSHIFT) || KeyDown(SDLK_RSHIFT)) ? 0.001f : 0.01f;
	if (KeyDown(SDLK_EQUALS))
		m_viewingDist *= 1.0f - rate;
	if (KeyDown(SDLK_MINUS))
		m_viewingDist *= 1.0f + rate;
	m_viewingDist = std::clamp(m_viewingDist, kMinViewingDist, kMaxViewingDist);

	Body *target = m_navTarget ? m_navTarget() : nullptr;
	if (target != m_lastTarget) {
		m_lastTarget = target;
		m_systemBodyValid = false;
		m_systemBody = nullptr;
		m_lastTargetDeleted.disconnect();
		if (target) {
			m_lastTargetDeleted = target->onDelete.connect([this] {
				m_lastTargetDeleted.disconnect();
				m_lastTarget = nullptr;
				m_systemBodyValid = false;
				m_systemBody = nullptr;
			});
			RefreshSystemBodyValues();
			m_viewingDist = float(2.0 * target->GetClipRadius());
		}
	}
}

void ObjectViewerView::RefreshSystemBodyValues()
{
	if (!m_lastTarget)
		return;
	if (m_lastTarget->IsType(PhysicsObjectType::SPACESTATION)) {
		m_systemBody = m_lastTarget->GetSystemBody();
	} else if (m_lastTarget->IsType(PhysicsObjectType::TERRAINBODY)) {
		m_systemBody = m_lastTarget->GetSystemBody();
		m_systemBodyValid = m_systemBody != nullptr;
	}
	if (!m_systemBodyValid || !m_systemBody)
		return;
	const SystemBody &sb = *m_systemBody;
	m_values.seed = int32_t(sb.seed);
	m_values.mass = FromFixed(sb.mass);
	m_values.radius = FromFixed(sb.radius);
	m_values.life = FromFixed(sb.life);
	m_values.volatileGas = FromFixed(sb.atmosDensity);
	m_values.volatileIces = FromFixed(sb.volatileIces);
	m_values.volatileLiquid = FromFixed(sb.volatileLiquid);
	m_values.metallicity = FromFixed(sb.metallicity);
	m_values.volcanicity = FromFixed(sb.volcanicity);
}

fixed ObjectViewerView::ToFixed16(double value)
{
	// n / 65536 with n truncated towards zero; raw = n × 65536 must stay inside 64 bits.
	constexpr int64_t kMaxN = std::numeric_limits<int64_t>::max() / 65536;
	constexpr int64_t kMinN = std::numeric_limits<int64_t>::min() / 65536;
	if (std::isnan(value))
		return fixed();
	const double scaled = std::trunc(value * 65536.0);
	int64_t n;
	if (scaled >= double(kMaxN))
		n = kMaxN;
	else if (scaled <= double(kMinN))
		n = kMinN;
	else
		n = int64_t(scaled);
	return fixed::FromRaw(n * 65536);
}

void ObjectViewerView::ApplySystemBodyValues()
{
	if (!m_systemBodyValid || !m_systemBody)
		return;
	SystemBody &sb = *m_systemBody;
	sb.seed = uint32_t(m_values.seed);
	// A typed radius may lie outside the field's range (or be no number): kept within 0.1 to
	// 10000 Earth radii, so the terrain never gets a zero or negative size.
	const double r = m_values.radius;
	sb.radius = ToFixed16(r > 10000.0 ? 10000.0 : (r >= 0.1 ? r : 0.1));
	sb.mass = ToFixed16(std::fabs(m_values.mass));
	sb.metallicity = ToFixed16(std::fabs(m_values.metallicity));
	sb.atmosDensity = ToFixed16(std::fabs(m_values.volatileGas));
	sb.volatileLiquid = ToFixed16(std::fabs(m_values.volatileLiquid));
	sb.volatileIces = ToFixed16(std::fabs(m_values.volatileIces));
	sb.volcanicity = ToFixed16(std::fabs(m_values.volcanicity));
	sb.life = ToFixed16(std::fabs(m_values.life));

	if (m_renderer) {
		m_renderer->FlushCommandBuffers();
		TerrainBody::OnChangeDetailLevel(m_renderer);
	}
	RefreshSystemBodyValues();
}

void ObjectViewerView::Draw3D()
{
	if (!m_renderer)
		return;
	Graphics::Renderer *r = m_renderer;
	r->ClearScreen(Color(0, 0, 0, 255), true);
	float zNear = 0.001f, zFar = 1e8f;
	r->GetNearFarRange(zNear, zFar);
	// Two clip radii away, a gas giant's near side lies beyond the renderer's far plane: the plane
	// is pushed out behind the target (depth is reversed, so the range costs no precision near by).
	if (m_lastTarget)
		zFar = std::max(zFar, float(2.0 * (double(m_viewingDist) + m_lastTarget->GetClipRadius())));
	r->SetPerspectiveProjection(75.0f, m_cameraContext->GetWidth() / m_cameraContext->GetHeight(), zNear, zFar);
	r->SetTransform(matrix4x4f::Identity());

	Graphics::Light light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f), Color::WHITE, Color::WHITE);

	if (m_input && (m_input->mouseButton[3] & (Input::STATE_PRESSED | Input::STATE_HELD))) {
		const double a = -0.002 * m_input->mouseMotion[1];
		const double b = -0.002 * m_input->mouseMotion[0];
		const double rot[3][3] = {
			{ std::cos(b), 0.0, -std::sin(b) },
			{ std::sin(a) * std::sin(b), std::cos(a), std::sin(a) * std::cos(b) },
			{ std::cos(a) * std::sin(b), -std::sin(a), std::cos(a) * std::cos(b) },
		};
		m_camRot = matrix4x4d::FromRows(rot) * m_camRot;
	}

	// The camera frame is hung in for the whole draw (not only while dragging): bodies drawn
	// with this camera may ask for its frame. It follows the player's frame, which a jump to
	// another system replaces.
	if (const Body *player = GameContext::Get().GetPlayer()) {
		m_cameraContext->SetCameraFrame(player->GetFrame());
		m_cameraContext->SetCameraPosition(player->GetInterpPosition() + vector3d(0.0, 0.0, m_viewingDist));
	}
	const bool framed = m_cameraContext->GetCameraFrame() != kNoFrame;
	if (framed) {
		m_camera->SetSpace(GameContext::Get().GetSpace());
		m_cameraContext->BeginFrame();
		m_camera->Update();
	}

	if (m_lastTarget) {
		light.SetPosition(m_lastTarget->IsType(PhysicsObjectType::STAR) ? vector3f(0.0f) : vector3f(0.57735f, 0.57735f, 0.57735f));
		r->SetLights(1, &light);
		// The one light at full strength over a faint ambient, whatever the world view's camera left
		// behind (inside a station its own light replaces the stars').
		const float fullStrength = 1.0f;
		r->SetLightIntensity(1, &fullStrength);
		r->SetAmbientColor(kAmbient);
		// A model body (station, ship) is placed by the view transform applied to its position in
		// its frame, a terrain body by the view position: the transform takes the target's own
		// position to the view position, so both kinds stand in front of the camera, turned by camRot.
		const vector3d viewPos(0.0, 0.0, -double(m_viewingDist));
		const vector3d targetPos = m_lastTarget->GetInterpPosition();
		const matrix4x4d viewTransform = matrix4x4d::Translation(viewPos.x, viewPos.y, viewPos.z) * m_camRot *
			matrix4x4d::Translation(-targetPos.x, -targetPos.y, -targetPos.z);
		m_lastTarget->Render(r, m_camera.get(), viewPos, viewTransform);

		const double scale = 2.0 * m_lastTarget->GetClipRadius();
		const matrix4x4d m = matrix4x4d::Translation(0.0, 0.0, -double(m_viewingDist)) * m_camRot *
			matrix4x4d::ScaleMatrix(scale);
		r->SetTransform(matrix4x4f(m));
		Graphics::Drawables::GetAxes3DDrawable(r)->Draw(r);
	}

	if (framed)
		m_cameraContext->EndFrame();
}

void ObjectViewerView::DrawUI()
{
	if (m_lastTarget) {
		DrawInfoWindow();
		DrawControlsWindow();
	}
	View::DrawUI();
}

void ObjectViewerView::DrawInfoWindow()
{
	// A strip without a background from five lines and a frame above the bottom edge to the
	// bottom right corner; its lines run along its top.
	const ImVec2 size = ImGui::GetMainViewport()->Size;
	const ImGuiStyle &style = ImGui::GetStyle();
	const ImVec2 pos(2.0f * style.WindowPadding.x,
		size.y - (5.0f * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing()));
	ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
	ImGui::SetNextWindowSize(ImVec2(size.x - pos.x, size.y - pos.y), ImGuiCond_Always);
	if (ImGui::Begin(kInfoWindow, nullptr, kWindowFlags)) {
		ImGui::TextUnformatted(fmt::format("View dist: {} Object: {}", FormatDistance(2, m_viewingDist),
			m_lastTarget->GetLabel())
								   .c_str());
		if (m_systemBody)
			ImGui::TextUnformatted(
				fmt::format("SystemPath: {} {}", m_systemBody->name, m_systemBody->GetPath().ToString()).c_str());
	}
	ImGui::End();
}

void ObjectViewerView::DrawControlsWindow()
{
	const ImVec2 size = ImGui::GetMainViewport()->Size;
	const ImVec2 pos(size.x - size.x / 5.0f, ImGui::GetStyle().WindowPadding.y);
	ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
	ImGui::SetNextWindowSize(ImVec2(size.x - pos.x, size.y - pos.y), ImGuiCond_Always);
	if (ImGui::Begin(kControlsWindow, nullptr, kWindowFlags)) {
		if (m_systemBodyValid) {
			const int32_t seed0 = m_values.seed;
			bool changed = false;
			if (const TerrainBody *terrain = dynamic_cast<const TerrainBody *>(m_lastTarget)) {
				if (const char *name = terrain->GetHeightFractalName())
					ImGui::Text("Height fractal: %s", name);
				if (const char *name = terrain->GetColorFractalName())
					ImGui::Text("Color fractal: %s", name);
			}
			ImGui::Spacing();
			ImGui::Separator();
			ImGui::Spacing();

			ImGui::TextUnformatted("Seed");
			changed |= ImGui::DragInt("##seed", &m_values.seed, 1.0f, 0, 0, "%d");
			if (ImGui::Button("<"))
				m_values.seed = int32_t(uint32_t(m_values.seed) - 1u);
			ImGui::SameLine();
			if (ImGui::Button("Random Seed"))
				m_values.seed = int32_t(GameContext::Get().GetRandom().Int32());
			ImGui::SameLine();
			if (ImGui::Button(">"))
				m_values.seed = int32_t(uint32_t(m_values.seed) + 1u);
			ImGui::Spacing();
			ImGui::Separator();
			ImGui::Spacing();

			changed |= DragDouble("Mass (earths):", "##mass", m_values.mass, 0.1f, 0.01, 4294967295.0);
			changed |= DragDouble("Radius (earths):", "##radius", m_values.radius, 0.1f, 0.01, 10000.0);
			changed |= DragDouble("Volatile gases (>= 0)", "##volatile-gas", m_values.volatileGas, 0.01f, 0.0, 1000.0);
			changed |= DragDouble("Volatile liquid (0-1)", "##volatile-liquid", m_values.volatileLiquid, 0.01f, 0.0, 1.0);
			changed |= DragDouble("Volatile ices (0-1)", "##volatile-ices", m_values.volatileIces, 0.01f, 0.0, 1.0);
			changed |= DragDouble("Life (0-1)", "##life", m_values.life, 0.01f, 0.0, 1.0);
			changed |= DragDouble("Volcanicity (0-1)", "##volcanicity", m_values.volcanicity, 0.01f, 0.0, 1.0);
			changed |= DragDouble("Crust metallicity (0-1)", "##metallicity", m_values.metallicity, 0.01f, 0.0, 1.0);

			const bool pressed = ImGui::Button("Change Planet Terrain Type");
			if (pressed || changed || m_values.seed != seed0)
				ApplySystemBodyValues();
		}
		// Scripts may add their own controls to this window.
		KxGui::RunHandler(GameContext::Get().GetFrameTime(), GetName() + ".Controls");
	}
	ImGui::End();
}
