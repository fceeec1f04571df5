/*
 * Runs the in-flight 3D view: it places the camera, draws the world through it, and puts combat
 * target markers and projected screen positions on top. A frame of work starts in Update, which
 * lets the controller move the camera, opens the temporary camera frame, collects the bodies and
 * works out the indicators. Draw3D then draws from that same open frame, closes it and paints the
 * indicators in pixel coordinates. The two must therefore run in that order, with the camera
 * context as their shared state. The projection helpers use the context's own placement instead of
 * the temporary frame, so they also work between frames.
 */
#include "views/WorldView.h"

#include "core/SavedGameCorruptException.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/drawables/Lines.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "ship/GunManager.h"
#include "ship/Player.h"
#include "ship/RadarContacts.h"
#include "views/SpeedLines.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/GameContext.h"

#include <SDL_keycode.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

	constexpr double kPi = 3.14159265358979323846;

	// The world view's default bindings, for every input manager the program starts.
	const bool s_bindingsRegistered = Input::AddBindingRegistrar(&WorldView::RegisterInputBindings);

	// The camera's projection of a camera-space point to pixels (top-left origin, y down).
	vector2f ScreenOf(const CameraContext &ctx, const vector3d &p)
	{
		// The matrix is stored by columns, so x takes elements 0, 4, 8 and 12 and the divisor w
		// takes 11 and 15. After the division, -1 to 1 spans the screen: on 800 × 600, a result of
		// (0.5, 0.5) lands at x = 0.75 * 800 = 600 and y = 600 - 0.75 * 600 = 150.
		const matrix4x4f &m = ctx.GetProjectionMatrix();
		const float x = float(p.x), y = float(p.y), z = float(p.z);
		const float w = m[11] * z + m[15];
		const float width = ctx.GetWidth(), height = ctx.GetHeight();
		const float sx = ((m[0] * x + m[4] * y + m[8] * z + m[12]) / w * 0.5f + 0.5f) * width;
		const float sy = height - ((m[1] * x + m[5] * y + m[9] * z + m[13]) / w * 0.5f + 0.5f) * height;
		return vector2f(sx, sy);
	}

	vector3d UnitOr(const vector3d &v, const vector3d &fallback)
	{
		// The limit is on the squared length, so vectors shorter than 1e-9 give the fallback
		// instead of a division by nearly zero.
		const double l2 = v.LengthSqr();
		return l2 < 1e-18 ? fallback : v / std::sqrt(l2);
	}

} // namespace

void WorldView::InputBinding::RegisterBindings()
{
	// These three pointers are kept because InitObject connects handlers to them; it must call
	// this method first. The radial bindings are added to the frame without being kept here.
	toggleHudMode = AddAction("BindToggleHudMode");
	increaseTimeAcceleration = AddAction("BindIncreaseTimeAcceleration");
	decreaseTimeAcceleration = AddAction("BindDecreaseTimeAcceleration");
	AddAxis("BindRadialVerticalSelection");
	AddAxis("BindRadialHorizontalSelection");
	AddAction("BindFlightAssistRadial");
	AddAction("BindFixheadingRadial");
	AddAction("BindTargetRadial");
}

void WorldView::RegisterInputBindings(Input::Manager *input)
{
	using InputBindings::Action;
	using InputBindings::Axis;
	using InputBindings::JoyAxis;
	using InputBindings::KeyBinding;
	using InputBindings::KeyChord;
	auto key = [](int32_t code) { return KeyChord(KeyBinding::Key(code)); };
	Input::BindingGroup &group = input->bindingPages["General"]["Miscellaneous"];
	input->AddActionBinding("BindToggleHudMode", group, Action(key(SDLK_TAB)));
	input->AddActionBinding("BindIncreaseTimeAcceleration", group, Action(key(SDLK_PAGEUP)));
	input->AddActionBinding("BindDecreaseTimeAcceleration", group, Action(key(SDLK_PAGEDOWN)));
	// Right and Down are the positive ends (the axis takes the positive chord first).
	input->AddAxisBinding("BindRadialHorizontalSelection", group, Axis(JoyAxis(), key(SDLK_RIGHT), key(SDLK_LEFT)));
	input->AddAxisBinding("BindRadialVerticalSelection", group, Axis(JoyAxis(), key(SDLK_DOWN), key(SDLK_UP)));
	// The three radial actions are registered with an empty Action, so they have no default key
	// but their names exist for RegisterBindings to add.
	input->AddActionBinding("BindFlightAssistRadial", group, Action());
	input->AddActionBinding("BindFixheadingRadial", group, Action());
	input->AddActionBinding("BindTargetRadial", group, Action());
}

WorldView::WorldView(Graphics::Renderer *renderer, Input::Manager *input, float fovVertical, Hooks hooks) :
	View("WorldView"),
	m_hooks(std::move(hooks))
{
	// The renderer is set first because InitObject reads m_renderer to decide which drawing
	// resources to make.
	SetRenderer(renderer);
	InitObject(input, fovVertical);
}

namespace {
	const Json &WorldViewObject(const Json &doc)
	{
		// The reference returned points into the caller's document, so it holds just as long as
		// that document does.
		if (!doc.is_object())
			throw SavedGameCorruptException("world view: the game document is not an object");
		const auto it = doc.find("world_view");
		if (it == doc.end() || !it->is_object())
			throw SavedGameCorruptException("world view: no \"world_view\" object");
		return *it;
	}
} // namespace

WorldView::WorldView(const Json &doc, Graphics::Renderer *renderer, Input::Manager *input, float fovVertical,
	Hooks hooks) :
	View("WorldView"),
	m_hooks(std::move(hooks))
{
	// The object is looked up before anything is built, so a corrupt document throws with no
	// camera or controller made. The controller can load its state only after InitObject has made
	// it and called Init.
	const Json &obj = WorldViewObject(doc);
	SetRenderer(renderer);
	InitObject(input, fovVertical);
	if (m_shipViewController)
		m_shipViewController->LoadFromJson(obj);
}

void WorldView::InitObject(Input::Manager *input, float fovVertical)
{
	m_input = input;
	m_labelsOn = true;
	if (m_renderer) {
		m_indicatorLines = std::make_unique<Graphics::Drawables::Lines>();
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA;
		state.cullMode = Graphics::CullMode::BACK;
		state.primitiveType = Graphics::PrimitiveType::LINES;
		state.depthTest = false;
		state.depthWrite = false;
		// The material is built for the vertex format of the lines object, which therefore has to
		// exist already. Depth test and depth writes are off, so the indicators show over whatever
		// the scene left in the depth buffer.
		m_indicatorMaterial.Reset(m_renderer->CreateMaterial("vtxColor", Graphics::MaterialDescriptor(), state,
			m_indicatorLines->GetVertexFormatDesc()));
	}
	// Without a player at construction there are no speed lines for the life of this view; Update
	// and Draw3D both check the pointer.
	if (Body *player = GameContext::Get().GetPlayer())
		m_speedLines = std::make_unique<SpeedLines>(player, m_renderer);

	// The context is made with or without a renderer, so Update and Draw3D use it without a null
	// check. It and the camera come before the controller, which is handed this view and may ask
	// for them from its factory or from Init.
	m_cameraContext = CameraContext::ForRenderer(m_renderer, fovVertical);
	m_camera = std::make_unique<ViewCamera>(m_cameraContext, m_renderer);

	if (input) {
		m_inputFrame = std::make_unique<InputBinding>(input);
		m_inputFrame->RegisterBindings();
	}
	if (m_hooks.makeController) {
		m_shipViewController = m_hooks.makeController(this);
		if (m_shipViewController)
			m_shipViewController->Init();
	}
	m_activeController = m_shipViewController.get();
	if (m_inputFrame) {
		// The handlers capture this, which is why the connections are kept as members and cut in
		// the destructor. The time acceleration hooks are tested at the key press, so an empty
		// hook makes the key do nothing.
		m_onToggleHudMode = m_inputFrame->toggleHudMode->onPressed.connect([this] { OnToggleHudMode(); });
		m_onIncTimeAccel = m_inputFrame->increaseTimeAcceleration->onPressed.connect([this] {
			if (m_hooks.requestTimeAccelInc)
				m_hooks.requestTimeAccelInc();
		});
		m_onDecTimeAccel = m_inputFrame->decreaseTimeAcceleration->onPressed.connect([this] {
			if (m_hooks.requestTimeAccelDec)
				m_hooks.requestTimeAccelDec();
		});
	}
}

WorldView::~WorldView()
{
	// The handlers go first so that no key press can reach a half-destroyed view.
	m_onToggleHudMode.disconnect();
	m_onIncTimeAccel.disconnect();
	m_onDecTimeAccel.disconnect();
	// A temporary frame is still open here if Update ran and Draw3D did not follow; it has to
	// leave the frame table before the context goes.
	if (m_cameraContext && m_cameraContext->GetTempFrame() != kNoFrame)
		m_cameraContext->EndFrame();
	m_inputFrame.reset();
	m_indicatorLines.reset();
	m_indicatorMaterial.Reset();
	m_camera.reset();
	m_cameraContext.Reset();
	m_speedLines.reset();
	m_shipViewController.reset();
}

CameraContext *WorldView::GetCameraContext() const
{
	return m_cameraContext.Get();
}

void WorldView::SaveToJson(Json &doc)
{
	// Without a controller an empty object is still written, because the loading constructor
	// throws when "world_view" is absent.
	Json obj = Json::object();
	if (m_shipViewController)
		m_shipViewController->SaveToJson(obj);
	doc["world_view"] = std::move(obj);
}

void WorldView::OnActivate()
{
	if (m_activeController)
		m_activeController->Activated();
	if (m_input && m_inputFrame)
		m_input->AddInputFrame(m_inputFrame.get());
}

void WorldView::OnDeactivate()
{
	if (m_activeController)
		m_activeController->Deactivated();
	if (m_input && m_inputFrame)
		m_input->RemoveInputFrame(m_inputFrame.get());
	// OnToggleHudMode may have hidden the GUI, and the key is ignored while this view is not
	// current, so the GUI is turned back on for the view that follows.
	if (m_hooks.drawGUI)
		*m_hooks.drawGUI = true;
}

void WorldView::OnToggleHudMode()
{
	// Each press moves one step round a cycle of three: GUI with labels, GUI without labels, no
	// GUI, and back to both. Without the isCurrent or drawGUI hook the key has no effect.
	if (!m_hooks.isCurrent || !m_hooks.isCurrent() || !m_hooks.drawGUI)
		return;
	bool &drawGUI = *m_hooks.drawGUI;
	if (!drawGUI) {
		drawGUI = true;
		m_labelsOn = true;
	} else if (m_labelsOn) {
		m_labelsOn = false;
	} else {
		drawGUI = false;
	}
}

void WorldView::Update()
{
	if (m_activeController)
		m_activeController->Update();
	// The space is fetched again on every update, so the camera does not hold on to one from an
	// earlier world.
	m_camera->SetSpace(GameContext::Get().GetSpace());
	if (m_cameraContext->GetCameraFrame() == kNoFrame)
		return; // no camera placed yet: nothing to see
	// From here the temporary frame stays open until Draw3D closes it. The camera's Update, the
	// indicators and the trails below all measure against it, and no other frame may be created in
	// the meantime.
	m_cameraContext->BeginFrame();
	m_camera->Update();
	UpdateIndicators();

	const Body *player = GameContext::Get().GetPlayer();
	if (m_speedLines && player && SpeedLinesShown()) {
		const float step = GameContext::Get().GetTimeStep();
		m_speedLines->Update(step);
		matrix4x4d trans;
		Frame::GetFrameTransform(player->GetFrame(), m_cameraContext->GetTempFrame(), trans);
		m_speedLines->Update(step);
		// Dropping the translation leaves only the rotation into camera space, so the lines stay
		// centred on the camera however far away the player's frame origin is.
		trans.SetTranslate(vector3d(0.0));
		m_speedLines->SetTransform(trans);
	}
	if (Ship *ship = dynamic_cast<Ship *>(GameContext::Get().GetPlayer()))
		UpdateHudTrails(ship);
}

void WorldView::UpdateHudTrails(Ship *player)
{
	RadarContacts *radar = player->GetRadarContacts();
	if (!radar)
		return;
	if (HudTrailsShown()) {
		// The trails share one transform from the player's frame to the camera frame, the same
		// frame that Reset is given below.
		matrix4x4d trans;
		Frame::GetFrameTransform(player->GetFrame(), m_cameraContext->GetTempFrame(), trans);
		for (RadarContact &contact : radar->GetContacts())
			if (contact.trail)
				contact.trail->SetTransform(trans);
	} else {
		// Off, the trails are emptied every frame so that turning them on shows no stale path.
		for (RadarContact &contact : radar->GetContacts())
			if (contact.trail)
				contact.trail->Reset(player->GetFrame());
	}
}

void WorldView::RenderHudTrails(Ship *player)
{
	RadarContacts *radar = player->GetRadarContacts();
	if (!radar || !m_renderer)
		return;
	for (RadarContact &contact : radar->GetContacts())
		if (contact.trail)
			contact.trail->Render(m_renderer);
}

void WorldView::Draw3D()
{
	// Without an open frame Update has not placed a camera, so there is nothing to draw and no
	// frame to close.
	if (m_cameraContext->GetTempFrame() == kNoFrame)
		return;
	if (m_renderer)
		m_cameraContext->ApplyDrawTransforms(m_renderer);
	m_camera->Draw(nullptr);
	if (m_activeController)
		m_activeController->Draw(m_camera.get());
	if (m_speedLines && m_renderer && SpeedLinesShown())
		m_speedLines->Render(m_renderer);
	if (HudTrailsShown())
		if (Ship *ship = dynamic_cast<Ship *>(GameContext::Get().GetPlayer()))
			RenderHudTrails(ship);
	// The frame is closed before the early return below, so drawing in hyperspace or without a
	// renderer still completes the pair begun in Update. The indicators need no camera frame, as
	// Update has already turned them into pixels.
	m_cameraContext->EndFrame();

	if (!m_renderer || GameContext::Get().IsHyperspace())
		return;
	const float w = m_cameraContext->GetWidth(), h = m_cameraContext->GetHeight();
	// Passing the height as the bottom and 0 as the top makes y run downwards, which matches the
	// pixels ScreenOf produces.
	m_renderer->SetOrthographicProjection(0.0f, w, h, 0.0f, -1.0f, 1.0f);
	m_renderer->SetTransform(matrix4x4f::Identity());
	const std::vector<vector3f> lines = IndicatorLines(m_combatTargetIndicator, m_targetLeadIndicator, w, h);
	if (!lines.empty() && m_indicatorLines && m_indicatorMaterial) {
		m_indicatorLines->SetData(int(lines.size()), lines.data(), Color(255, 0, 0, 128));
		m_indicatorLines->Draw(m_renderer, m_indicatorMaterial.Get());
	}
}

void WorldView::Draw()
{
	if (!m_renderer)
		return;
	m_renderer->ClearDepthBuffer();
	m_renderer->CheckRenderErrors("Draw");
}

// ---- projections ----

vector3d WorldView::CameraSpaceToScreenSpace(const vector3d &p) const
{
	const vector2f s = ScreenOf(*m_cameraContext, p);
	// The third component tells just the side: -1 in front, as the camera looks along -z, and 1
	// for a point level with or behind the camera.
	return vector3d(double(s.x), double(s.y), p.z < 0.0 ? -1.0 : 1.0);
}

vector3d WorldView::ProjectRelPosition(const vector3d &p) const
{
	const matrix3x3d &o = m_cameraContext->GetCameraOrient();
	// The position is taken in the camera's own frame: subtracting the camera position and
	// applying the transpose, which is the inverse of a rotation, brings it into camera space.
	return CameraSpaceToScreenSpace(o.Transpose() * (p - m_cameraContext->GetCameraPosition()));
}

vector3d WorldView::ProjectRelDirection(const vector3d &d) const
{
	// A direction has no place, so the camera position is left out. The third component is the
	// near distance over the negated projected depth, not the plain -1 or 1 of ProjectRelPosition.
	const vector3d q = m_cameraContext->GetCameraOrient().Transpose() * d;
	const vector2f s = ScreenOf(*m_cameraContext, q);
	const matrix4x4f &m = m_cameraContext->GetProjectionMatrix();
	const double w = double(m[11]) * q.z + double(m[15]);
	const double depth = (double(m[2]) * q.x + double(m[6]) * q.y + double(m[10]) * q.z + double(m[14])) / w;
	return vector3d(double(s.x), double(s.y), double(m_cameraContext->GetZNear()) / -depth);
}

bool WorldView::CanProject(const Body *body) const
{
	// Before the view has placed its camera (scripts run after a load, or while another view is
	// shown) the camera's frame is none, or one of a world that is gone; a body out of space has
	// no frame at all. Either answers "not on the screen".
	if (!body || !m_cameraContext)
		return false;
	const FrameId camera = m_cameraContext->GetCameraFrame();
	const FrameId own = body->GetFrame();
	const size_t frames = Frame::GetFrameCount();
	if (camera == kNoFrame || own == kNoFrame || size_t(camera) >= frames || size_t(own) >= frames)
		return false;
	// The player's own body is projected for exterior cameras alone; without a controller it
	// counts as not visible.
	if (body == GameContext::Get().GetPlayer() && !(m_shipViewController && m_shipViewController->IsExteriorView()))
		return false;
	return true;
}

vector3d WorldView::GetBodyProjectedScreenPosition(const Body *body) const
{
	// A real projection has -1 or 1 as its third component, so a zero there tells the caller that
	// the body could not be projected.
	if (!CanProject(body))
		return vector3d(0.0);
	return ProjectRelPosition(body->GetInterpPositionRelTo(m_cameraContext->GetCameraFrame()));
}

vector3d WorldView::GetTargetIndicatorScreenPosition(const Body *body) const
{
	if (!CanProject(body))
		return vector3d(0.0);
	const FrameId frame = m_cameraContext->GetCameraFrame();
	// The indicator position is an offset in the body's own axes, so it is turned by the body's
	// orientation before being added to its position.
	const vector3d p =
		body->GetInterpPositionRelTo(frame) + body->GetInterpOrientRelTo(frame) * body->GetTargetIndicatorPosition();
	return ProjectRelPosition(p);
}

// ---- heading, pitch and roll ----

vector3d WorldView::GetHeadingPitchRoll(int kind) const
{
	return HeadingPitchRoll(GameContext::Get().GetPlayer(), kind);
}

vector3d WorldView::HeadingPitchRoll(const Body *ship, int kind)
{
	if (!ship)
		return vector3d(0.0);
	const Frame *frame = Frame::GetFrame(ship->GetFrame());
	if (!frame)
		return vector3d(0.0);
	// Kind 2 measures against the parent of a rotating frame, kind 1 against the first child of a
	// frame that has a rotating child. Other kinds, and frames that do not fit, use the ship's own
	// frame.
	FrameId ref = frame->GetId();
	if (kind == 2) {
		if (frame->IsRotating() && frame->GetParent() != kNoFrame)
			ref = frame->GetParent();
	} else if (kind == 1) {
		if (frame->HasRotatingChild() && !frame->GetChildren().empty())
			ref = frame->GetChildren().front();
	}

	// Up points from the centre of the reference frame to the ship; a ship exactly at the centre
	// gets the x axis instead.
	const vector3d up = UnitOr(ship->GetPositionRelTo(ref), vector3d(1.0, 0.0, 0.0));
	const matrix3x3d r = ship->GetOrientRelTo(ref);
	const vector3d z = r.VectorZ(), x = r.VectorX();
	const vector3d forward = -z;

	double pitch = std::asin(forward.Dot(up));
	const vector3d north(0.0, 1.0, 0.0);
	// North and the ship's forward direction are flattened onto the horizontal plane. Over a pole,
	// or when the ship points straight up or down, nothing is left of one of them and the fallback
	// axis stands in.
	const vector3d northH = UnitOr(north - up * north.Dot(up), vector3d(1.0, 0.0, 0.0));
	const vector3d forwardH = UnitOr(forward - up * forward.Dot(up), vector3d(1.0, 0.0, 0.0));
	const vector3d east = northH.Cross(up);
	// Heading runs from north through east: facing east gives atan2(1, 0) = pi/2, and facing west
	// gives -pi/2, which is shifted to 3 pi/2 so the result is not negative.
	double heading = std::atan2(east.Dot(forwardH), northH.Dot(forwardH));
	if (heading < 0.0)
		heading += 2.0 * kPi;

	// For a level ship w is opposite to the ship's x axis, so a = pi and roll = 0. With the x axis
	// straight up a = pi/2 and roll = pi/2; with it straight down roll = -pi/2.
	const vector3d w = z.Cross(up).Normalized();
	const double a = std::acos(w.Dot(x));
	double roll = x.Dot(up) >= 0.0 ? kPi - a : a - kPi;

	// Rounding can push the argument of asin or acos just past 1, and the cross product vanishes
	// when the ship points along up. An angle that becomes NaN this way is reported as 0.
	if (std::isnan(heading))
		heading = 0.0;
	if (std::isnan(pitch))
		pitch = 0.0;
	if (std::isnan(roll))
		roll = 0.0;
	return vector3d(heading, pitch, roll);
}

int WorldView::GetActiveWeapon() const
{
	return (m_shipViewController && m_shipViewController->GetInternalCameraMode() == 1) ? 1 : 0;
}

// Either seam may be unset; UpdateIndicators tests them before calling and then treats the target
// or the lead as absent.
Seam<Body *()> WorldView::combatTarget { "WorldView.combatTarget", Seams::Game };
Seam<bool(int group, vector3d &lead)> WorldView::groupLead { "WorldView.groupLead", Seams::Game };

Body *WorldView::CombatTargetOf(const Body *body)
{
	const Player *player = dynamic_cast<const Player *>(body);
	return player ? player->GetCombatTarget() : nullptr;
}

bool WorldView::GroupLeadOf(const Body *body, int group, vector3d &lead)
{
	const Ship *player = dynamic_cast<const Ship *>(body);
	const GunManager *guns = player ? player->GetGunManager() : nullptr;
	// On false the lead is left untouched. A body that is not a ship, a ship without guns, a group
	// out of range and a group without a target all end here.
	if (!guns || group < 0 || size_t(group) >= guns->GetNumGroups() || !guns->GetGroupTarget(unsigned(group)))
		return false;
	lead = guns->GetGroupLeadPos(unsigned(group));
	return true;
}

// ---- indicators ----

void WorldView::UpdateIndicator(Indicator &ind, const vector3d &p) const
{
	const float w = m_cameraContext->GetWidth(), h = m_cameraContext->GetHeight();
	// Within a millimetre of the camera the direction means nothing and the projection would
	// divide by almost zero, so the marker goes to the centre.
	if (p.LengthSqr() < 0.000001) {
		ind.pos = vector2f(w / 2.0f, h / 2.0f);
		ind.side = IndicatorSide::ONSCREEN;
		return;
	}
	const vector2f s = ScreenOf(*m_cameraContext, p);
	ind.realpos = vector2f(std::trunc(s.x), std::trunc(s.y));
	// The usable area leaves 10 pixels at the top and sides and 90 at the bottom: on 800 × 600, x
	// from 10 to below 790 and y from 10 to below 510.
	if (p.z < 0.0 && s.x >= 10.0f && s.x < w - 10.0f && s.y >= 10.0f && s.y < h - 90.0f) {
		ind.pos = ind.realpos;
		ind.side = IndicatorSide::ONSCREEN;
		return;
	}

	// On the border of the inner rectangle where the line from the centre through the point
	// meets it, on the side the camera-space signs give (a point behind the camera projects
	// mirrored, but the line through the centre still leads to its side).
	const float cx = w / 2.0f, cy = h / 2.0f;
	const float top = 10.0f, bottom = h - 90.0f, left = 10.0f, right = w - 10.0f;
	// Top centre is the answer when neither edge test below applies, as for a point straight
	// behind the camera, whose x and y are within 0.001 of zero.
	ind.side = IndicatorSide::TOP;
	ind.pos = vector2f(cx, top);
	auto atX = [&](float x, IndicatorSide side) {
		// On 800 × 600, a point ahead that projects to (1200, 400) meets the right edge x = 790 at
		// y = 300 + 390 / 800 * 100 = 348.75, which is accepted. The bottom edge y = 510 would be
		// met at x = 2080, outside the range, so atY leaves that result alone.
		const float y = cy + (x - cx) / (s.x - cx) * (s.y - cy);
		if (y >= top && y < bottom) {
			ind.pos = vector2f(x, y);
			ind.side = side;
		}
	};
	auto atY = [&](float y, IndicatorSide side) {
		const float x = cx + (y - cy) / (s.y - cy) * (s.x - cx);
		if (x >= left && x < right) {
			ind.pos = vector2f(x, y);
			ind.side = side;
		}
	};
	if (p.x < -0.001)
		atX(left, IndicatorSide::LEFT);
	else if (p.x > 0.001)
		atX(right, IndicatorSide::RIGHT);
	if (p.y < -0.001)
		atY(bottom, IndicatorSide::BOTTOM);
	else if (p.y > 0.001)
		atY(top, IndicatorSide::TOP);
}

void WorldView::UpdateIndicators()
{
	const Body *target = combatTarget ? combatTarget() : nullptr;
	const FrameId camFrame = m_cameraContext->GetTempFrame();
	// A target out of the world (a ship gone into hyperspace) has no frame to be placed by.
	if (!target || camFrame == kNoFrame || !Frame::GetFrame(target->GetFrame())) {
		m_combatTargetIndicator = Indicator();
		m_targetLeadIndicator = Indicator();
		return;
	}
	// Positions relative to the temporary frame are already camera space, as UpdateIndicator
	// expects.
	UpdateIndicator(m_combatTargetIndicator, target->GetInterpPositionRelTo(camFrame));

	const int mode = m_shipViewController ? m_shipViewController->GetInternalCameraMode() : -1;
	const Body *player = GameContext::Get().GetPlayer();
	vector3d lead;
	// Camera modes 0 and 1, front and rear, double as the gun group numbers; other cameras show no
	// lead.
	if ((mode == 0 || mode == 1) && player && groupLead && groupLead(mode, lead)) {
		const Frame *cam = Frame::GetFrame(camFrame);
		// The lead is turned out of the ship's axes and then into the camera's. Nothing is
		// translated, so it is treated as seen from the ship's origin and not from the camera's
		// own position.
		lead = cam->GetInterpOrient().Transpose() * (player->GetInterpOrient() * lead);
		UpdateIndicator(m_targetLeadIndicator, lead);
		// The lead marker survives only when it and the target are both on screen; every other
		// path falls through to hiding it.
		if (m_combatTargetIndicator.side == IndicatorSide::ONSCREEN &&
			m_targetLeadIndicator.side == IndicatorSide::ONSCREEN)
			return;
	}
	m_targetLeadIndicator.side = IndicatorSide::HIDDEN;
	m_targetLeadIndicator.pos.x = 0.0f;
}

std::vector<vector3f> WorldView::IndicatorLines(const Indicator &t, const Indicator &l, float width, float height)
{
	std::vector<vector3f> v;
	auto seg = [&v](const vector2f &a, const vector2f &b) {
		v.emplace_back(a.x, a.y, 0.0f);
		v.emplace_back(b.x, b.y, 0.0f);
	};
	// Points are added in pairs, one pair to a segment. A hidden target draws nothing at all, not
	// even a lead marker.
	if (t.side == IndicatorSide::HIDDEN)
		return v;
	if (t.side != IndicatorSide::ONSCREEN) {
		// An edge marker: a short stroke from the border towards the screen centre.
		vector2f towards = vector2f(width / 2.0f, height / 2.0f) - t.pos;
		const float len = std::sqrt(towards.x * towards.x + towards.y * towards.y);
		// The stroke is 8 pixels long: on 800 × 600 a marker at (790, 300) is drawn to (782, 300).
		towards = len > 0.0f ? towards * (8.0f / len) : vector2f(0.0f, 0.0f);
		seg(t.pos, t.pos + towards);
		return v;
	}
	const bool lead = l.side == IndicatorSide::ONSCREEN;
	// The target cross is turned so that one arm points at the lead. Without a lead, or with both
	// at the same pixel, it keeps this upright direction and no division by zero occurs.
	vector2f dir(1.0f, 0.0f);
	if (lead) {
		const vector2f d = l.pos - t.pos;
		const float l2 = d.x * d.x + d.y * d.y;
		if (l2 >= 0.000001f)
			dir = d * (1.0f / std::sqrt(l2));
	}
	const vector2f perp(-dir.y, dir.x);
	// Four strokes from 10 to 20 pixels out leave the target itself uncovered: around (400, 300)
	// without a lead, the right one runs from x = 410 to 420.
	seg(t.pos + dir * 10.0f, t.pos + dir * 20.0f);
	seg(t.pos - dir * 10.0f, t.pos - dir * 20.0f);
	seg(t.pos + perp * 10.0f, t.pos + perp * 20.0f);
	seg(t.pos - perp * 10.0f, t.pos - perp * 20.0f);
	if (lead) {
		seg(l.pos - dir * 10.0f, l.pos + dir * 10.0f);
		seg(l.pos + perp * 10.0f, l.pos - perp * 10.0f);
		// This joins the target's outer stroke to the near arm of the lead cross: with the lead
		// 100 pixels to the right of x = 400, it runs from 420 to 490.
		seg(t.pos + dir * 20.0f, l.pos - dir * 10.0f);
	}
	return v;
}
