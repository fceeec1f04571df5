// The viewport's state side: construction, the camera and its easing, input, the clock and the
// visibility settings. The drawing side is in SystemMapViewportDraw.cpp.

#include "galaxy/systemmap/SystemMapViewport.h"

#include "core/Log.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Disk.h"
#include "graphics/drawables/Lines.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

// Returns the layout to empty, dropping its body pointer and its children, so that LayoutAtlas
// starts with nothing left from an earlier system.
void SystemMapViewport::AtlasLayout::Clear()
{
	body = nullptr;
	radius = 0.0f;
	direction = false;
	barycentre = false;
	offset = vector2f();
	size = vector2f();
	children.clear();
}

void SystemMapViewport::InputBindings::RegisterBindings()
{
	mapViewPitch = AddAxis("BindMapViewPitch");
	mapViewYaw = AddAxis("BindMapViewYaw");
	mapViewZoom = AddAxis("BindMapViewZoom");
}

// Works without a renderer, leaving the materials unset, and without an input manager, leaving
// HandleInput without effect.
SystemMapViewport::SystemMapViewport(Graphics::Renderer *renderer, Input::Manager *inputManager, FrameTimeSource frameTime) :
	m_renderer(renderer),
	m_inputManager(inputManager),
	m_frameTime(std::move(frameTime))
{
	colors.fill(Color(0, 0, 0, 255));
	if (m_inputManager) {
		m_input = std::make_unique<InputBindings>(m_inputManager);
		m_input->RegisterBindings();
	}

	m_orbits3d = std::make_unique<Graphics::Drawables::Lines>();
	m_lines = std::make_unique<Graphics::Drawables::Lines>();
	if (m_renderer) {
		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::SOLID;
		rsd.cullMode = Graphics::CullMode::BACK;
		rsd.depthTest = true;
		rsd.depthWrite = true;
		rsd.primitiveType = Graphics::PrimitiveType::LINE_STRIP;
		// The materials are built for the format of the line drawables, so those must be created
		// first.
		const Graphics::VertexFormatDesc format = m_orbits3d->GetVertexFormatDesc();
		m_lineMat.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd, format));
		rsd.primitiveType = Graphics::PrimitiveType::LINES;
		m_gridMat.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), rsd, format));
	}

	ResetViewpoint();
	mapTime = referenceTime;
	m_orbitVts.assign(kOrbitPoints, vector3f());
	m_orbitColors.assign(kOrbitPoints, Color(0, 0, 0, 255));
}

SystemMapViewport::~SystemMapViewport() = default;

RefCountedPtr<StarSystem> SystemMapViewport::GetSystem() const
{
	return m_system;
}

// Switches systems and rebuilds the atlas layout. The order matters: the old layout goes before
// the new one is made, and ResetViewpoint comes last because it derives the default atlas zoom and
// position from the layout's size. A null system leaves an empty layout.
void SystemMapViewport::SetSystem(RefCountedPtr<StarSystem> system)
{
	m_selectedObject = Projectable();
	m_system = system;
	// The layout points into the system it was made for.
	m_atlasLayout.Clear();
	if (m_system) {
		const SystemBody *root = m_system->GetRootBody();
		if (root) {
			m_atlasLayout.direction = root->type == SystemBody::TYPE_GRAVPOINT;
			LayoutAtlas(root, m_atlasLayout);
		}
	}
	ResetViewpoint();
}

// Moves v towards target by a part proportional to the distance plus a constant part k, which lets
// it arrive instead of creeping for ever. From 0 to 10 with dt = 0.016 and k = 1 the first step is
// 0.016 * 101 = 1.616. A step that would pass the target lands exactly on it, so the equality test
// stops later calls; with dt of 0.1 or more one call is enough. k must not be negative.
void SystemMapViewport::Ease(double &v, double target, double dt, double k)
{
	if (v == target) return;
	const double d = target - v;
	const double s = d >= 0.0 ? k : -k;
	double next = v + std::min(dt, 1.0) * (10.0 * d + s);
	if ((target - next) * d < 0.0) next = target;
	v = next;
}

void SystemMapViewport::Ease(float &v, float target, float dt, float k)
{
	if (v == target) return;
	const float d = target - v;
	const float s = d >= 0.0f ? k : -k;
	float next = v + std::min(dt, 1.0f) * (10.0f * d + s);
	if ((target - next) * d < 0.0f) next = target;
	v = next;
}

// Sets value and target together, so the zoom jumps without easing. The lower bound keeps it from
// zero, by which GetZoom would divide.
void SystemMapViewport::SetOrreryZoom(float zoom)
{
	m_zoom = m_zoomTo = std::clamp(zoom, 1e-30f, 1e30f);
}

// Sets mostly targets, so the view glides back under Update instead of jumping. It also returns
// the clock to the reference time and clears the viewed object, but leaves the selection alone.
void SystemMapViewport::ResetViewpoint()
{
	m_rotXTo = 50.0f;
	m_rotZTo = 0.0f;
	m_zoomTo = float(1.0 / kAu);
	m_animateTransition = 60;
	m_timeStep = 1.0;
	mapTime = referenceTime;
	m_transTo = vector3d();

	m_viewedObject = Projectable();
	m_viewedObject.type = Projectable::NONE;

	// A window without height would divide by zero, so the previous atlas extent is kept then.
	if (m_renderer && m_renderer->GetWindowHeight() > 0) {
		// The tangent of the whole field of view: the atlas area is that wide at zoom 1.
		m_atlasViewH = std::tan(m_fov * 0.017453292f) * 30.0f;
		m_atlasViewW = float(m_renderer->GetWindowWidth()) / float(m_renderer->GetWindowHeight()) * m_atlasViewH;
	}

	// The ratio of the layout to 85% of the view; the tighter axis decides the zoom. A layout 51
	// wide in a view of 40 gives 51 / 34 = 1.5. The lower limit of 1 keeps small layouts from
	// being magnified.
	const float fx = m_atlasLayout.size.x / (0.85f * m_atlasViewW);
	const float fy = m_atlasLayout.size.y / (0.85f * m_atlasViewH);
	m_atlasZoomDefault = std::clamp(std::max(fx, fy), 1.0f, 2.0f);
	m_atlasZoomTo = m_atlasZoomDefault;
	// Half the layout's width, at most half of the 85% area: in a view 40 wide, a layout of 17
	// gives 8.5 and one of 51 gives 17.
	m_atlasPosDefault.x = m_atlasLayout.children.empty() ? 0.0f : 0.85f * m_atlasViewW * std::min(fx, 1.0f) * 0.5f;
	m_atlasPosDefault.y = m_atlasLayout.barycentre ? 0.85f * m_atlasViewH * std::min(fy, 1.0f) * 0.5f : 0.0f;
	m_atlasPosTo = vector2f();
}

// Starts a frame: empties the object lists, eases the camera towards its targets, advances the
// clock and collects the system's bodies. Objects and orbits of the owner must be added after this
// call, or they are cleared with the old ones.
void SystemMapViewport::Update(float frameTime)
{
	m_objects.clear();
	m_orbits.clear();
	m_projected.clear();

	// HandleInput scales the targets without limits, so they are brought into range here before
	// use.
	m_zoom = std::clamp(m_zoom, 1e-30f, 1e30f);
	m_zoomTo = std::clamp(m_zoomTo, 1e-30f, 1e30f);
	m_atlasZoomTo = std::clamp(m_atlasZoomTo, 0.5f, 2.0f);

	const float oldAtlasZoom = m_atlasZoom;
	// The constant part scales with the target, since a fixed step would dwarf an orrery zoom near
	// 1/kAu.
	Ease(m_zoom, m_zoomTo, frameTime, m_zoomTo / 60.0f);
	Ease(m_atlasZoom, m_atlasZoomTo, frameTime, m_atlasZoomTo / 60.0f);
	Ease(m_rotX, m_rotXTo, frameTime, 1.0f);
	Ease(m_rotZ, m_rotZTo, frameTime, 1.0f);
	Ease(m_atlasPos.x, m_atlasPosTo.x, frameTime, 1.0f);
	Ease(m_atlasPos.y, m_atlasPosTo.y, frameTime, 1.0f);

	// Zooming the atlas keeps the point under the mouse where it is.
	if (m_atlasZoom != oldAtlasZoom && m_viewport[3] > 0) {
		// Without an ImGui context the centre stands in for the mouse, which makes the shift zero.
		vector2f mouse(float(m_viewport[2]) * 0.5f, float(m_viewport[3]) * 0.5f);
		if (ImGui::GetCurrentContext()) {
			// ImGui's absolute mouse position, measured against the viewport's size only.
			const ImVec2 pos = ImGui::GetMousePos();
			mouse.x = std::clamp(pos.x, 0.0f, float(m_viewport[2]));
			mouse.y = std::clamp(pos.y, 0.0f, float(m_viewport[3]));
		}
		// The change in atlas units per pixel. With a view height of 30, a viewport of 600 pixels
		// and the zoom going from 1 to 1.1 it is 0.005, so a mouse 200 pixels right of the centre
		// moves the target by 1.
		const float shift = m_atlasViewH * (m_atlasZoom - oldAtlasZoom) / float(m_viewport[3]);
		m_atlasPosTo.x += shift * (mouse.x - float(m_viewport[2]) * 0.5f);
		m_atlasPosTo.y += shift * (mouse.y - float(m_viewport[3]) * 0.5f);
		// Applied at once, because an eased position would lag behind the zoom and the point would
		// drift.
		m_atlasPos = m_atlasPosTo;
	}

	if (m_realtime)
		mapTime = referenceTime;
	else
		mapTime += double(frameTime) * m_timeStep;

	if (displayMode == MODE_ORRERY && m_system && m_system->GetExplored() != StarSystem::eUNEXPLORED && m_system->GetRootBody())
		AddBodyTrack(m_system->GetRootBody(), vector3d());
}

// Turns mouse, wheel and bound axes into new camera targets, which Update then eases towards.
// Dragging with the middle button or in rotate mode takes precedence over zoom mode.
void SystemMapViewport::HandleInput(float frameTime)
{
	Input::Manager *input = m_inputManager;
	if (!input) return;

	const bool middle = input->mouseButton[SDL_BUTTON_MIDDLE] != Input::STATE_UP &&
		input->mouseButton[SDL_BUTTON_MIDDLE] != Input::STATE_RELEASED;
	// Capture changes only when the button's state does, so the modes' own capture is not
	// overridden every frame.
	if (m_rotateWithMouseButton != middle) {
		m_rotateWithMouseButton = !m_rotateWithMouseButton;
		input->SetCapturingMouse(m_rotateWithMouseButton);
	}

	auto held = [input](SDL_Keycode key) {
		// A key without an entry in the map counts as up.
		auto it = input->keyState.find(key);
		return it != input->keyState.end() && (it->second == Input::STATE_PRESSED || it->second == Input::STATE_HELD);
	};
	const float speed = held(SDLK_LSHIFT) ? 10.0f : held(SDLK_LCTRL) ? 0.1f
																	 : 1.0f;
	const float mx = float(input->mouseMotion[0]);
	const float my = float(input->mouseMotion[1]);

	if (m_rotateWithMouseButton || m_rotateMode) {
		if (displayMode == MODE_ORRERY) {
			m_rotXTo += my * 20.0f * frameTime * speed;
			m_rotZTo += mx * 20.0f * frameTime * speed;
		} else {
			const float g = m_rotateWithMouseButton ? 1.0f : 1.5f;
			const float height = m_viewport[3] > 0 ? float(m_viewport[3]) : 1.0f;
			// Atlas units per pixel, so a middle-button drag moves the target as far as the mouse.
			// At zoom 1, view height 30 and 600 pixels, 100 pixels are 5 units, or 7.5 in rotate
			// mode.
			const float f = m_atlasZoom / (height / m_atlasViewH) * g;
			m_atlasPosTo.x += mx * f;
			m_atlasPosTo.y += my * f;
		}
	} else if (m_zoomMode) {
		// Requested every frame, since releasing the middle button above ends the capture that
		// SetZoomMode began.
		input->SetCapturingMouse(true);
		// A power makes equal motions give equal ratios at any scale: a motion of -100 multiplies
		// the zoom by 1.009^100, about 2.45. The atlas has the opposite sign because its larger
		// zoom shows more.
		if (displayMode == MODE_ORRERY)
			m_zoomTo *= std::pow(1.0f + 0.009f * speed, -my);
		else
			m_atlasZoomTo += std::clamp(m_atlasZoomTo, 0.5f, 2.0f) * speed * my * 0.005f;
	}

	if (m_input) {
		const float z = m_input->mapViewZoom ? m_input->mapViewZoom->value : 0.0f;
		if (z != 0.0f) {
			if (displayMode == MODE_ORRERY)
				m_zoomTo *= std::pow(1.0f + 0.018f * speed, z);
			else
				m_atlasZoomTo += -0.1f * z;
		}
		const float a = m_input->mapViewYaw ? m_input->mapViewYaw->value : 0.0f;
		if (a != 0.0f) m_rotZTo += a * frameTime * 60.0f;
		const float p = m_input->mapViewPitch ? m_input->mapViewPitch->value : 0.0f;
		if (p != 0.0f) m_rotXTo += p * frameTime * 60.0f;
	}
	// Limits the pitch after both the mouse and the axis have added to it.
	m_rotXTo = std::clamp(m_rotXTo, -80.0f, 80.0f);

	// Only the direction of the wheel counts, not the number of steps in the frame.
	const int w = input->mouseWheel;
	if (w != 0) {
		if (displayMode == MODE_ORRERY) {
			// Multiplying and dividing by the same factor lets a step in and a step out cancel.
			// The factor is 1.2 normally, 3 with shift and 1.02 with control.
			const float f = 1.0f + 0.2f * speed;
			if (w > 0)
				m_zoomTo *= f;
			else
				m_zoomTo /= f;
		} else {
			m_atlasZoomTo += w > 0 ? -0.1f : 0.1f;
		}
	}
}

void SystemMapViewport::AddProjected(const Projectable &p)
{
	m_objects.push_back(p);
	// The selected and viewed objects are copies, so their positions are refreshed here whenever
	// the same object is added again.
	if (p.IsSameObject(m_selectedObject)) m_selectedObject.worldpos = p.worldpos;
	if (p.IsSameObject(m_viewedObject)) m_viewedObject.worldpos = p.worldpos;
}

// Must be called before a game body goes away, since such entries hold a bare pointer. Entries of
// system bodies are passed over because they keep their body alive themselves.
void SystemMapViewport::ForgetObject(const void *ref)
{
	if (!ref)
		return;
	const auto refersTo = [ref](const Projectable &p) { return p.base != Projectable::SYSTEMBODY && p.ref == ref; };
	if (m_selectedObject.type != Projectable::NONE && refersTo(m_selectedObject))
		m_selectedObject = Projectable();
	// Goes through ResetViewpoint, so the camera does not stay on a place whose object is gone.
	if (m_viewedObject.type != Projectable::NONE && refersTo(m_viewedObject))
		ResetViewpoint();
	// An orbit's index stays valid: the orbit list keeps its entries.
	std::erase_if(m_objects, refersTo);
	std::erase_if(m_projected, refersTo);
}

// Stores the orbit and adds an object entry that finds it by index, whatever type p had. The index
// is good until Update clears both lists.
void SystemMapViewport::AddOrbit(const KeplerOrbit &orbit, const Color &color, double parentRadius, const Projectable &p)
{
	m_orbits.push_back(OrbitEntry { orbit, color, parentRadius });
	Projectable entry = p;
	entry.type = Projectable::ORBIT;
	entry.orbitIdx = int32_t(m_orbits.size() - 1);
	m_objects.push_back(entry);
}

// Applies one setting by its exact keyword. An unknown keyword is logged and changes nothing.
void SystemMapViewport::SetVisibility(const std::string &keyword)
{
	if (keyword == "RESET_VIEW")
		ResetViewpoint();
	else if (keyword == "GRID_OFF")
		m_gridMode = GRID_OFF;
	else if (keyword == "GRID_ON")
		m_gridMode = GRID_ON;
	else if (keyword == "GRID_AND_LEGS")
		m_gridMode = GRID_AND_LEGS;
	else if (keyword == "LAG_OFF")
		m_lagrangeMode = LAG_OFF;
	else if (keyword == "LAG_ICON")
		m_lagrangeMode = LAG_ICON;
	else if (keyword == "LAG_ICONTEXT")
		m_lagrangeMode = LAG_ICONTEXT;
	else if (keyword == "SHIPS_OFF") {
		m_shipMode = SHIPS_OFF;
		// Hidden ships can be neither selected nor viewed, so both are dropped. The player's own
		// entry has another base and stays.
		if (m_selectedObject.base == Projectable::SHIP) m_selectedObject = Projectable();
		if (m_viewedObject.type != Projectable::NONE && m_viewedObject.base == Projectable::SHIP) ResetViewpoint();
	} else if (keyword == "SHIPS_ON")
		m_shipMode = SHIPS_ON;
	else if (keyword == "SHIPS_ORBITS")
		m_shipMode = SHIPS_ORBITS;
	else if (keyword == "CLOUDS_OFF")
		m_cloudMode = CLOUDS_OFF;
	else if (keyword == "CLOUDS_ON")
		m_cloudMode = CLOUDS_ON;
	else if (keyword == "CLOUDS_ARRIVAL")
		m_cloudMode = CLOUDS_ARRIVAL;
	else if (keyword == "CLOUDS_DEPARTURE")
		m_cloudMode = CLOUDS_DEPARTURE;
	else
		Log::LogPrintf(Log::Severity::Info, "Unknown visibility: %s\n", keyword);
}

void SystemMapViewport::SetZoomMode(bool enable)
{
	// An unchanged mode returns early; otherwise switching off an inactive mode would release the
	// capture held by the other.
	if (enable == m_zoomMode) return;
	if (m_inputManager) m_inputManager->SetCapturingMouse(enable);
	m_zoomMode = enable;
	// The two modes exclude each other; the capture just requested carries over to the new one.
	if (enable) m_rotateMode = false;
}

void SystemMapViewport::SetRotateMode(bool enable)
{
	if (enable == m_rotateMode) return;
	if (m_inputManager) m_inputManager->SetCapturingMouse(enable);
	m_rotateMode = enable;
	if (enable) m_zoomMode = false;
}

void SystemMapViewport::SetViewedObject(const Projectable &p)
{
	m_viewedObject = p;
	m_animateTransition = 60;
}

// Leaves real time, so Update advances the map clock by step for each unit of frame time: 3600
// over a frame of 0.5 adds 1800. Zero stops the clock and a negative step runs it backwards.
void SystemMapViewport::AccelerateTime(float step)
{
	m_timeStep = double(step);
	m_realtime = false;
}

float SystemMapViewport::GetZoom() const
{
	// The orrery zoom is a scale, so it is inverted; in both modes a larger result then means a
	// wider view.
	return displayMode == MODE_ATLAS ? m_atlasZoom : 1.0f / m_zoom;
}

float SystemMapViewport::AtlasViewPixelPerUnit() const
{
	// The inverse of the drag factor in HandleInput: 600 pixels over a view height of 30 give 20
	// pixels per unit at zoom 1 and 10 at zoom 2.
	return float(m_viewport[3]) / (m_atlasViewH * m_atlasZoom);
}
