/*
 * Steers a 3-D view over the galaxy's sectors and looks up star systems for it. Input and the Goto
 * methods change target values; Update eases the current position, angles and zoom towards them,
 * then trims the map's own slave cache of sectors to the surroundings of the view. Lookups by path
 * and by nearest position fetch sectors through that cache. m_pos and m_posTarget count in
 * sectors, while a system's pos counts 8 units to a sector, hence the factors of 8. The context's
 * renderer, input and config may be null, but the galaxy is required.
 */
#include "views/SectorMap.h"

#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Billboards.h"
#include "graphics/drawables/Lines.h"
#include "graphics/drawables/Sphere3D.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"

#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
	constexpr float kDegrees = 0.017453292f;
	constexpr float kRotXMin = -170.0f, kRotXMax = -10.0f;
	constexpr float kZoomTargetMin = 0.1f, kZoomTargetMax = 46.0f;
	constexpr float kZoomInitialMax = 5.0f;
	constexpr float kZoomDetailMin = 1.0f, kZoomDetailMax = 36.0f;

	// A null axis reads as at rest, so Update runs the same way without an input manager.
	float AxisValue(const InputBindings::Axis *axis) { return axis ? axis->value : 0.0f; }

	// Whether haystack contains needle, ignoring ASCII case; an empty needle is contained.
	bool ContainsIgnoringCase(const std::string &haystack, const std::string &needle)
	{
		// The cast matters for names with bytes above 127: where char is signed they are negative,
		// and std::tolower is undefined for such values.
		auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
		return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
				   [&](char a, char b) { return lower(a) == lower(b); }) != haystack.end();
	}

	// A saved number; a boolean counts as 0 or 1. Anything else, and a number that is not finite
	// (which no save writes, but a damaged binary one can hold), is a corrupt save.
	double SavedNumber(const Json &obj, const char *key)
	{
		const auto it = obj.find(key);
		if (it == obj.end())
			throw SavedGameCorruptException(std::string("sector map: missing \"") + key + "\"");
		if (it->is_boolean())
			return it->get<bool>() ? 1.0 : 0.0;
		if (!it->is_number() || !std::isfinite(it->get<double>()))
			throw SavedGameCorruptException(std::string("sector map: \"") + key + "\" is not a number");
		return it->get<double>();
	}

	// The map's default bindings, for every input manager the program starts.
	const bool s_bindingsRegistered = Input::AddBindingRegistrar(&SectorMap::RegisterInputBindings);
} // namespace

// Runs once for an input manager and creates the bindings under string ids.
// InputBinding::RegisterBindings looks the axes up by the same ids, so a rename has to be made in
// both places.
void SectorMap::RegisterInputBindings(Input::Manager *input)
{
	using InputBindings::Action;
	using InputBindings::Axis;
	using InputBindings::JoyAxis;
	using InputBindings::KeyBinding;
	using InputBindings::KeyChord;
	auto key = [](int32_t code) { return KeyChord(KeyBinding::Key(code)); };
	Input::BindingPage &page = input->bindingPages["MapControls"];
	Input::BindingGroup &general = page["GeneralViewControls"];
	// SDLK_UNKNOWN is no real key: the second chord is left unassigned.
	input->AddActionBinding("BindResetOrientationAndZoom", general, Action(key(SDLK_t), key(SDLK_UNKNOWN)));
	input->AddAxisBinding("BindMapViewYaw", general, Axis(JoyAxis(), key(SDLK_KP_4), key(SDLK_KP_6)));
	input->AddAxisBinding("BindMapViewPitch", general, Axis(JoyAxis(), key(SDLK_KP_8), key(SDLK_KP_2)));
	input->AddAxisBinding("BindMapViewZoom", general, Axis(JoyAxis(), key(SDLK_KP_PLUS), key(SDLK_KP_MINUS)));
	input->AddAxisBinding("BindMapViewMoveUp", general, Axis(JoyAxis(), key(SDLK_r), key(SDLK_f)));
	input->AddAxisBinding("BindMapViewMoveLeft", general, Axis(JoyAxis(), key(SDLK_a), key(SDLK_d)));
	input->AddAxisBinding("BindMapViewMoveForward", general, Axis(JoyAxis(), key(SDLK_w), key(SDLK_s)));
	Input::BindingGroup &sector = page["SectorMapViewControls"];
	input->AddActionBinding("BindMapToggleSelectionFollowView", sector, Action(key(SDLK_RETURN), key(SDLK_KP_ENTER)));
	input->AddActionBinding("BindMapWarpToSelectedSystem", sector, Action(key(SDLK_g), key(SDLK_UNKNOWN)));
}

void SectorMap::InputBinding::RegisterBindings()
{
	moveForward = AddAxis("BindMapViewMoveForward");
	moveLeft = AddAxis("BindMapViewMoveLeft");
	moveUp = AddAxis("BindMapViewMoveUp");
	yaw = AddAxis("BindMapViewYaw");
	pitch = AddAxis("BindMapViewPitch");
	zoom = AddAxis("BindMapViewZoom");
}

// Starts the view at rest: current and target values are equal, so the first Update has nothing to
// ease. A start zoom of 0.1 gives a detail zoom of 1, the lower bound of that range.
SectorMap::SectorMap(SectorMapContext context) :
	m_inputBinding(context.input),
	m_context(std::move(context))
{
	InitDefaults();
	m_rotX = m_rotXTarget = m_rotXInitial;
	m_rotZ = m_rotZTarget = m_rotZInitial;
	m_zoom = m_zoomTarget = m_zoomInitial;
	m_zoomDetail = std::clamp(m_zoom, kZoomDetailMin, kZoomDetailMax);
	m_detailBoxVisible = true;
	m_farDirty = false;
	InitDrawables();
}

// Restores a saved view. InitDefaults still has to run, because the reset values, the sector cache
// and the size are not in the save. A corrupt save throws out of the constructor, so no
// half-loaded map is left behind.
SectorMap::SectorMap(const Json &obj, SectorMapContext context) :
	m_inputBinding(context.input),
	m_context(std::move(context))
{
	InitDefaults();
	LoadFromJson(obj);
	InitDrawables();
}

SectorMap::~SectorMap()
{
	m_labelParams.labels.clear();
}

void SectorMap::LoadFromJson(const Json &obj)
{
	const auto it = obj.is_object() ? obj.find("sector_map") : obj.end();
	if (it == obj.end() || !it->is_object())
		throw SavedGameCorruptException("sector map: missing \"sector_map\"");
	const Json &map = *it;
	// Current and target values are set together so that the view does not glide after loading.
	// Ranges are not checked here: a saved zoom of 100 is accepted, then the next Update clamps
	// its target to 46 and the view eases back.
	m_pos = m_posTarget = vector3f(float(SavedNumber(map, "pos_x")), float(SavedNumber(map, "pos_y")),
		float(SavedNumber(map, "pos_z")));
	m_rotX = m_rotXTarget = float(SavedNumber(map, "rot_x"));
	m_rotZ = m_rotZTarget = float(SavedNumber(map, "rot_z"));
	m_zoom = m_zoomTarget = float(SavedNumber(map, "zoom"));
	m_zoomDetail = std::clamp(m_zoom, kZoomDetailMin, kZoomDetailMax);
	// Any number: a fraction is truncated, as an integer field would read it.
	m_detailBoxVisible = std::trunc(SavedNumber(map, "detail_box_visible")) != 0.0;
}

void SectorMap::SaveToJson(Json &obj) const
{
	// The current values are saved, not the targets. A save made in the middle of a glide
	// therefore loads as a view standing still at the point it had reached.
	Json map = Json::object();
	map["pos_x"] = m_pos.x;
	map["pos_y"] = m_pos.y;
	map["pos_z"] = m_pos.z;
	map["rot_x"] = m_rotX;
	map["rot_z"] = m_rotZ;
	map["zoom"] = m_zoom;
	map["detail_box_visible"] = uint32_t(m_detailBoxVisible ? 1 : 0);
	obj["sector_map"] = std::move(map);
}

void SectorMap::InitDefaults()
{
	const IniConfig *config = m_context.config;
	// Without a configuration all three values are 0, which the clamps below turn into a tilt of
	// -10 degrees and a zoom of 0.1. The start zoom is held to 5 at most, although the user may
	// later zoom out to 46.
	m_rotXInitial = config ? config->Float("", "SectorViewXRotation", 0.0f) : 0.0f;
	m_rotZInitial = config ? config->Float("", "SectorViewZRotation", 0.0f) : 0.0f;
	m_zoomInitial = config ? config->Float("", "SectorViewZoom", 0.0f) : 0.0f;
	// A configuration that is no number reads as NaN here: the defaults' lower bounds stand in.
	m_rotXInitial = std::isnan(m_rotXInitial) ? kRotXMax : std::clamp(m_rotXInitial, kRotXMin, kRotXMax);
	// NaN is tested for first because std::clamp would hand it back unchanged.
	m_zoomInitial = std::isnan(m_zoomInitial) ? kZoomTargetMin : std::clamp(m_zoomInitial, kZoomTargetMin, kZoomInitialMax);
	// The turn about z has no limits, but it must be finite: the sine and cosine in Update would
	// otherwise be NaN and spoil the position.
	if (!std::isfinite(m_rotZInitial))
		m_rotZInitial = 0.0f;
	m_farCentre = vector3f(2147483648.0f, 2147483648.0f, 2147483648.0f);
	m_farRadius = 0;
	m_cacheBox = {};
	m_sectorCache = m_context.galaxy->GetSectorCache()->NewSlaveCache();
	m_labelParams.owner = this;
	if (m_context.input)
		m_inputBinding.RegisterBindings();
	if (m_context.renderer)
		m_size = vector2f(float(m_context.renderer->GetWindowWidth()), float(m_context.renderer->GetWindowHeight()));
}

void SectorMap::Update(float dt)
{
	Input::Manager *input = m_context.input;
	// The angle on screen is used, not its target, so panning follows what the user sees even
	// while the view is still turning.
	const float theta = m_rotZ * kDegrees;
	const float c = std::cos(theta), s = std::sin(theta);
	const float shift = input ? input->GetMoveSpeedShiftModifier() : 1.0f;
	// Panning and axis zoom grow with the detail zoom: zoomed out to 20, a key moves the view
	// twenty times as fast as at 1.
	const float k = shift * dt * m_zoomDetail;

	// The limit is on the squared distance, so the move counts as finished at about 0.03 of a
	// sector.
	if (m_moving && (m_posTarget - m_pos).LengthSqr() < 0.001f)
		m_moving = false;

	const float moveLeft = AxisValue(m_inputBinding.moveLeft);
	const float moveForward = AxisValue(m_inputBinding.moveForward);
	const float moveUp = AxisValue(m_inputBinding.moveUp);
	if (moveLeft != 0.0f || moveForward != 0.0f || moveUp != 0.0f)
		m_moving = true;
	const float l = -moveLeft * k, f = moveForward * k, u = moveUp * k;
	// Turns the screen directions into map directions. At 0 degrees forward adds to y; at 90
	// degrees c is 0 and s is 1, so forward adds to x instead.
	m_posTarget.x += l * c + f * s;
	m_posTarget.y += -l * s + f * c;
	m_posTarget.z += u;

	// One wheel step changes the zoom target by 0.45 times the shift modifier; a positive step
	// lowers it and brings the view nearer.
	if (input && input->mouseWheel != 0)
		m_zoomTarget += float(input->mouseWheel) * 15.0f * -0.03f * input->GetMoveSpeedShiftModifier();
	const float zoomAxis = AxisValue(m_inputBinding.zoom);
	if (zoomAxis != 0.0f)
		m_zoomTarget -= k * zoomAxis;
	m_zoomTarget = std::clamp(m_zoomTarget, kZoomTargetMin, kZoomTargetMax);

	m_rotZTarget += 0.5f * shift * AxisValue(m_inputBinding.yaw);
	m_rotXTarget += 0.5f * shift * AxisValue(m_inputBinding.pitch);

	if (input) {
		const uint8_t middle = input->mouseButton[SDL_BUTTON_MIDDLE];
		const bool held = (middle & (Input::STATE_PRESSED | Input::STATE_HELD)) != 0;
		// Capture is switched only when the button's state changes, so an idle middle button does
		// not cancel the capture that SetRotateMode asked for.
		if (held != m_rotatingWithMouse) {
			m_rotatingWithMouse = held;
			input->SetCapturingMouse(held);
		}
		if (m_rotatingWithMouse || m_rotateMode) {
			m_rotXTarget += 0.2f * float(input->mouseMotion[1]);
			m_rotZTarget += 0.2f * float(input->mouseMotion[0]);
		} else if (m_zoomMode) {
			// Asked for again in each update, because releasing the middle button just above turns
			// capture off while zoom mode still needs it.
			input->SetCapturingMouse(true);
			m_zoomTarget += 0.03f * float(input->mouseMotion[1]);
		}
	}
	m_rotXTarget = std::clamp(m_rotXTarget, kRotXMin, kRotXMax);

	{
		const vector3f d = m_posTarget - m_pos;
		// Covers a share of the gap that depends on the frame time: 16 percent at 0.016 s. Above
		// 0.1 s the step would overshoot the target, so the position snaps to it.
		const vector3f e = d * (10.0f * dt);
		if (e.Length() > d.Length())
			m_pos = m_posTarget;
		else
			m_pos += e;
	}
	// The same easing for a single number. At rate 15, used for the zoom, the snap begins at
	// frames longer than 1/15 s.
	auto approach = [dt](float &current, float target, float rate) {
		const float d = target - current;
		const float e = rate * d * dt;
		if (std::abs(d) < std::abs(e))
			current = target;
		else
			current += e;
	};
	approach(m_rotX, m_rotXTarget, 10.0f);
	approach(m_rotZ, m_rotZTarget, 10.0f);
	approach(m_zoom, m_zoomTarget, 15.0f);
	m_zoomDetail = std::clamp(m_zoom, kZoomDetailMin, kZoomDetailMax);

	// Has to follow the easing, since the box is built from the new position and detail zoom.
	EvictSectors();

	Graphics::Renderer *r = m_context.renderer;
	// Built on the first update that has a renderer. The sphere comes before its material, which
	// needs the sphere's vertex format.
	if (r && !m_sphere) {
		using namespace Graphics;
		m_sphere = std::make_unique<Drawables::Sphere3D>(r, 4,
			VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0, 1.0f);
		RenderStateDesc rsd;
		rsd.blendMode = BlendMode::ALPHA;
		rsd.cullMode = CullMode::NONE;
		rsd.primitiveType = PrimitiveType::TRIANGLES;
		rsd.depthTest = false;
		rsd.depthWrite = false;
		m_sphereMaterial.Reset(r->CreateMaterial("fresnel_sphere", MaterialDescriptor(), rsd, m_sphere->GetVertexFormatDesc()));
		m_sphereMaterial->diffuse = Color(255, 255, 255, 255);
	}
	// Both lists start empty in each update; otherwise entries from earlier frames would pile up.
	m_spheres.clear();
	m_starLines->Clear(500);
}

void SectorMap::EvictSectors()
{
	// Beyond the near limit the radius grows with the zoom: at twice the limit it is 10 sectors
	// each way.
	const int32_t a = m_zoomDetail <= kNearDetailLimit ? kNearSectorRadius : int32_t(std::ceil(m_zoomDetail / kNearDetailLimit * 5.0f));
	const int32_t fx = int32_t(std::floor(m_pos.x)), fy = int32_t(std::floor(m_pos.y)), fz = int32_t(std::floor(m_pos.z));
	const std::array<int32_t, 6> box = { fx - a, fx + a, fy - a, fy + a, fz - a, fz + a };
	// The box is in whole sectors, so the cache is walked only when the view enters another sector
	// or the radius changes, not in every frame.
	if (box == m_cacheBox)
		return;
	for (auto it = m_sectorCache->Begin(); it != m_sectorCache->End();) {
		// The successor is taken first because erasing an entry invalidates its iterator.
		auto next = std::next(it);
		if (!it->second->WithinBox(box[0], box[1], box[2], box[3], box[4], box[5]))
			m_sectorCache->Erase(it);
		it = next;
	}
	m_cacheBox = box;
}

size_t SectorMap::GetNumCachedSectors() const
{
	return m_sectorCache->Size();
}

const Sector::System *SectorMap::FindSystem(const SystemPath &path)
{
	// A path that names only a sector has no system to find; returning here also avoids fetching
	// the sector.
	if (path.systemIndex == SystemPath::NONE)
		return nullptr;
	RefCountedPtr<Sector> sector = m_sectorCache->GetCached(path.SectorOnly());
	if (path.systemIndex >= sector->m_systems.size())
		return nullptr;
	// The slave keeps the sector (and so the record) alive until the view moves away from it.
	return &sector->m_systems[path.systemIndex];
}

void SectorMap::GotoSector(const SystemPath &path)
{
	// Aims at the sector's low corner, not its middle. Only the target moves; Update does the
	// travelling.
	m_posTarget = vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ));
}

bool SectorMap::GotoSystem(const SystemPath &path)
{
	const Sector::System *system = FindSystem(path);
	if (!system)
		return false;
	// A system at x = 4 in sector 2 gives the target 2.5. For an unknown system the view stays as
	// it is.
	m_posTarget = vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ)) + system->pos / 8.0f;
	return true;
}

bool SectorMap::IsCenteredOn(const SystemPath &path)
{
	const Sector::System *system = FindSystem(path);
	if (!system)
		return false;
	const vector3f p = vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ)) + system->pos / 8.0f;
	// Compares the current position, not the target, so this turns true only near the end of a
	// glide. From one sector away at 0.016 s a frame that takes about 31 updates.
	const vector3f d = m_pos - p;
	return std::abs(d.x) < 0.005f && std::abs(d.y) < 0.005f && std::abs(d.z) < 0.005f;
}

vector3f SectorMap::GetSystemPosition(const SystemPath &path)
{
	// The result is in system units, 8 to a sector, unlike m_posTarget. An unknown system yields
	// the sector's corner, which callers cannot tell from a system placed there.
	const vector3f corner(float(path.sectorX) * 8.0f, float(path.sectorY) * 8.0f, float(path.sectorZ) * 8.0f);
	const Sector::System *system = FindSystem(path);
	return system ? corner + system->pos : corner;
}

// Searches the half-open box, leaving out the sectors inside done, and carries best and result on
// from earlier calls. That way a growing box never measures a sector twice.
void SectorMap::SearchBox(const Box &box, const Box &done, const vector3f &l, const vector3<int32_t> &r, float &best,
	SystemPath &result, bool &found)
{
	for (int32_t x = box.lo[0]; x < box.hi[0]; ++x) {
		for (int32_t y = box.lo[1]; y < box.hi[1]; ++y) {
			for (int32_t z = box.lo[2]; z < box.hi[2]; ++z) {
				const bool inDone = x >= done.lo[0] && x < done.hi[0] && y >= done.lo[1] && y < done.hi[1] &&
					z >= done.lo[2] && z < done.hi[2];
				if (inDone)
					continue;
				RefCountedPtr<Sector> sector = m_sectorCache->GetCached(SystemPath(x, y, z));
				// Distances are measured relative to the start sector r. This keeps the numbers
				// small, so floats stay precise far from the origin.
				const vector3f offset(float(x - r.x) * 8.0f, float(y - r.y) * 8.0f, float(z - r.z) * 8.0f);
				for (const Sector::System &system : sector->m_systems) {
					found = true;
					const float d2 = (l - (offset + system.pos)).LengthSqr();
					if (d2 < best) {
						best = d2;
						result = SystemPath(x, y, z, system.idx);
					}
				}
			}
		}
	}
}

SystemPath SectorMap::GetNearestSystem(const vector3f &p)
{
	// Floor, not a plain cast, is needed for negative positions: -0.25 lies in sector -1, at 6
	// units from its low face.
	const vector3<int32_t> r(int32_t(std::floor(p.x)), int32_t(std::floor(p.y)), int32_t(std::floor(p.z)));
	const vector3f l = (p - vector3f(std::floor(p.x), std::floor(p.y), std::floor(p.z))) * 8.0f;
	float best = 3.4028235e38f;
	SystemPath result(0, 0, 0);
	Box done; // empty: lo == hi
	bool found = false;
	// Tries the start sector, then cubes 3, 5, 7 and 9 sectors wide, and stops at the first that
	// holds a system. If none does, the path of sector 0, 0, 0 is returned.
	for (int32_t k = 0; k <= 4 && !found; ++k) {
		Box box;
		box.lo = { r.x - k, r.y - k, r.z - k };
		box.hi = { r.x + k + 1, r.y + k + 1, r.z + k + 1 };
		SearchBox(box, done, l, r, best, result, found);
		done = box;
	}
	if (!found)
		return result;

	// A nearer system may lie just across a face of the searched box: every face nearer to l
	// than the best distance moves out by one sector, and the new slices are searched.
	Box grown = done;
	const int32_t rr[3] = { r.x, r.y, r.z };
	const float ll[3] = { l.x, l.y, l.z };
	for (int axis = 0; axis < 3; ++axis) {
		// Signed distances from l to the two faces, compared as squares because best is a square.
		// With l at 1 in a single-sector box they are 1 and -7: a best of 4 moves the low face out
		// but not the high one.
		const float lo = ll[axis] - float(done.lo[axis] - rr[axis]) * 8.0f;
		const float hi = ll[axis] - float(done.hi[axis] - rr[axis]) * 8.0f;
		if (best > lo * lo)
			grown.lo[axis] -= 1;
		if (best > hi * hi)
			grown.hi[axis] += 1;
	}
	if (grown.lo != done.lo || grown.hi != done.hi)
		SearchBox(grown, done, l, r, best, result, found);
	return result;
}

std::vector<SystemPath> SectorMap::SearchNearbyStarSystemsByName(const std::string &text)
{
	std::vector<SystemPath> result;
	// Looks only through sectors already in the slave cache, so the results depend on where the
	// view has been.
	for (auto it = m_sectorCache->Begin(); it != m_sectorCache->End(); ++it) {
		const Sector &sector = *it->second;
		for (const Sector::System &system : sector.m_systems) {
			// A prefix match is a containment too.
			if (ContainsIgnoringCase(system.name, text)) {
				result.push_back(system.GetPath());
				// A match on the main name lists the system once and skips its other names;
				// without one, each matching other name adds an entry.
				continue;
			}
			for (const std::string &other : system.otherNames)
				if (ContainsIgnoringCase(other, text))
					result.push_back(system.GetPath());
		}
	}
	return result;
}

double SectorMap::GetZoomLevel() const
{
	// Linear in the detail zoom: 24 at half the near limit and 44 at the limit.
	return 8.0 * 0.5 + 5.0 * 8.0 * (double(m_zoomDetail) / double(kNearDetailLimit));
}

matrix4x4f SectorMap::GetViewTransform() const
{
	// Turns about z, then tilts about x, then pushes the scene back, by 11 at zoom 0.1 and 470 at
	// zoom 46. m_pos is not part of it, so the caller has to supply coordinates relative to the
	// view position.
	return matrix4x4f::Identity() * matrix4x4f::Translation(0.0f, 0.0f, -(10.0f * m_zoom + 10.0f)) *
		matrix4x4f::RotateXMatrix(m_rotX * kDegrees) * matrix4x4f::RotateZMatrix(m_rotZ * kDegrees);
}

void SectorMap::ResetView()
{
	// Bounded: a huge angle must not spin here for ever; the result is the same.
	if (!std::isfinite(m_rotZ))
		m_rotZ = 0.0f;
	else if (std::abs(m_rotZ) > 360.0f * 4.0f)
		m_rotZ = std::fmod(m_rotZ, 360.0f);
	// Brings the angle into -180 to 180 so that the view does not unwind full turns: from 350
	// degrees it becomes -10 and eases 10 degrees to a target of 0.
	while (m_rotZ < -180.0f)
		m_rotZ += 360.0f;
	while (m_rotZ > 180.0f)
		m_rotZ -= 360.0f;
	m_rotXTarget = m_rotXInitial;
	m_rotZTarget = m_rotZInitial;
	m_zoomTarget = m_zoomInitial;
}

void SectorMap::SetRotateMode(bool enable)
{
	// The modes exclude each other, and a repeated call must not touch the capture. If rotate mode
	// replaces zoom mode, a late SetZoomMode(false) returns early and leaves rotate mode its
	// mouse.
	if (enable == m_rotateMode)
		return;
	if (m_context.input)
		m_context.input->SetCapturingMouse(enable);
	m_rotateMode = enable;
	if (enable)
		m_zoomMode = false;
}

void SectorMap::SetZoomMode(bool enable)
{
	if (enable == m_zoomMode)
		return;
	if (m_context.input)
		m_context.input->SetCapturingMouse(enable);
	m_zoomMode = enable;
	if (enable)
		m_rotateMode = false;
}

void SectorMap::SetFactionVisible(const Faction *faction, bool visible)
{
	// Only hidden factions are stored, so a faction is visible until it is hidden here.
	if (visible)
		m_hiddenFactions.erase(faction);
	else
		m_hiddenFactions.insert(faction);
	m_farDirty = true;
}

void SectorMap::SetLabelParams(const std::string &fontName, int32_t fontSize, float gap, Color highlight, Color shade)
{
	m_labelParams.fontName = fontName;
	m_labelParams.fontSize = fontSize;
	m_labelParams.gap = gap;
	m_labelParams.highlightColour = highlight;
	m_labelParams.shadeColour = shade;
}

void SectorMap::SetSize(vector2d size)
{
	const float w = float(size.x), h = float(size.y);
	m_sized = true;
	// An unchanged size leaves both flags alone, so this may be called in every frame. A new size
	// also clears an earlier failure of the render target.
	if (w != m_size.x || h != m_size.y) {
		m_size = vector2f(w, h);
		m_renderTargetDirty = true;
		m_renderTargetFailed = false;
	}
}

void SectorMap::AddRouteLineVertex(const vector3f &position, const Color &colour)
{
	m_routeLines->Add(position, colour);
	m_routeLinesDirty = true;
}

void SectorMap::ClearRouteLines()
{
	m_routeLines->Clear(500);
	m_routeLinesDirty = true;
}
