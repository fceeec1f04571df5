#pragma once
// The map of one star system: the orrery (a perspective view of the bodies on their orbits around
// the system's root) and the atlas (a flat schematic of body icons laid out by the body tree).
//
// The viewport owns its camera (pitch, yaw, zoom, atlas pan and zoom, each eased towards a
// target), its clock (the map time, following a reference time or running at a chosen rate), its
// input bindings and its visibility settings. It draws the background, orbits, bodies, the grid
// and atlas icons, and turns every drawn object into a screen-space entry of the projected list,
// from which the owner draws labels and picks objects; it draws no user interface itself.
//
// Each frame the owner calls Update, HandleInput, adds its own objects (AddProjected, AddOrbit),
// calls Draw3D into the current render target and viewport, then reads GetProjected (directly
// or through GroupProjectables). Main thread only.

#include "core/Color.h"
#include "core/KeplerOrbit.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "galaxy/systemmap/Projectable.h"
#include "input/InputFrame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StarSystem;
class SystemBody;

namespace Background {
	class Container;
}

namespace Graphics {
	class Material;
	class Renderer;
	class VertexList;
	namespace Drawables {
		class Disk;
		class Lines;
	} // namespace Drawables
} // namespace Graphics

namespace Input {
	class Manager;
}

namespace InputBindings {
	class Axis;
}

class SystemMapViewport {
public:
	static constexpr double kAu = 1.49598e11;
	static constexpr int kOrbitPoints = 101;

	// Display modes (the system map view's modes).
	enum Mode : int32_t {
		MODE_ORRERY = 0,
		MODE_ATLAS = 1,
	};

	enum ColorIndex : int32_t {
		GRID = 0,
		GRID_LEG = 1,
		SYSTEMBODY = 2,
		SYSTEMBODY_ORBIT = 3,
		PLAYER_ORBIT = 4,
		PLANNER_ORBIT = 5,
		SELECTED_SHIP_ORBIT = 6,
		SHIP_ORBIT = 7,
		NUM_COLORS = 8,
	};

	enum GridMode : int32_t {
		GRID_ON = 0,
		GRID_AND_LEGS = 1,
		GRID_OFF = 2,
	};
	enum LagrangeMode : int32_t {
		LAG_ICON = 0,
		LAG_ICONTEXT = 1,
		LAG_OFF = 2,
	};
	enum ShipMode : int32_t {
		SHIPS_ON = 0,
		SHIPS_ORBITS = 1,
		SHIPS_OFF = 2,
	};
	enum CloudMode : int32_t {
		CLOUDS_ON = 0,
		CLOUDS_ARRIVAL = 1,
		CLOUDS_DEPARTURE = 2,
		CLOUDS_OFF = 3,
	};

	struct OrbitEntry {
		KeplerOrbit orbit; // relative to its centre
		Color color;
		double parentRadius = 0.0; // metres; points closer to the centre end the drawn line
	};

	// One node per body of the atlas, in atlas units (an earth-sized planet has radius about 1).
	struct AtlasLayout {
		const SystemBody *body = nullptr;
		float radius = 0.0f;
		bool direction = false; // children along x (false, a row) or y (true, a column)
		bool barycentre = false;
		vector2f offset; // from the parent node: x to the right, y downwards
		vector2f size; // extent towards +x and +y from the node's centre
		std::vector<AtlasLayout> children;

		void Clear();
	};

	// Objects that lie close together on the screen, for one label per group.
	struct GroupInfo {
		int32_t type = Projectable::NONE;
		vector3f screenpos; // the first member's
		uint32_t flags = 0; // bit i: the i-th special object is a member
		std::vector<int32_t> members; // indices into the projected list
	};

	// Looks up the three map axes ("BindMapViewPitch", "BindMapViewYaw", "BindMapViewZoom"); the
	// game's map bindings register them. Never pushed on the manager's stack by the viewport.
	class InputBindings : public Input::InputFrame {
	public:
		explicit InputBindings(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;

		::InputBindings::Axis *mapViewPitch = nullptr;
		::InputBindings::Axis *mapViewYaw = nullptr;
		::InputBindings::Axis *mapViewZoom = nullptr;
	};

	// The time of the current frame in seconds, read by the eased move to a new viewed object.
	using FrameTimeSource = std::function<float()>;

	// The renderer draws the map, the input manager gives the mouse and the map's axes, and
	// frameTime the frame time. Without a renderer (maths only) the viewport does not draw, without
	// an input manager it reads no input, and without a frame-time source a frame lasts no time.
	explicit SystemMapViewport(Graphics::Renderer *renderer = nullptr, Input::Manager *inputManager = nullptr,
		FrameTimeSource frameTime = {});
	~SystemMapViewport();
	SystemMapViewport(const SystemMapViewport &) = delete;
	SystemMapViewport &operator=(const SystemMapViewport &) = delete;

	RefCountedPtr<StarSystem> GetSystem() const;
	// Clears the selection, lays out the atlas of a non-null system and resets the viewpoint.
	void SetSystem(RefCountedPtr<StarSystem> system);

	// Frame time in seconds.
	void Update(float frameTime);
	void HandleInput(float frameTime);

	void AddProjected(const Projectable &p);
	void AddOrbit(const KeplerOrbit &orbit, const Color &color, double parentRadius, const Projectable &p);

	// Draws into the renderer's current render target and viewport.
	void Draw3D();

	void ResetViewpoint();
	// Keywords: "RESET_VIEW", "GRID_OFF", "GRID_ON", "GRID_AND_LEGS", "LAG_OFF", "LAG_ICON",
	// "LAG_ICONTEXT", "SHIPS_OFF", "SHIPS_ON", "SHIPS_ORBITS", "CLOUDS_OFF", "CLOUDS_ON",
	// "CLOUDS_ARRIVAL", "CLOUDS_DEPARTURE"; anything else is logged and ignored.
	void SetVisibility(const std::string &keyword);
	void SetZoomMode(bool enable);
	void SetRotateMode(bool enable);
	void SetViewedObject(const Projectable &p);
	void ClearSelectedObject() { m_selectedObject = Projectable(); }
	// An object of the owner's (any base but SYSTEMBODY) has gone: it is no longer selected nor
	// looked at (the viewpoint is reset), and the objects and projected entries that refer to it
	// are dropped, so that nothing the viewport hands out refers to it.
	void ForgetObject(const void *ref);
	void AccelerateTime(float step);
	void SetRealTime() { m_realtime = true; }

	// Atlas: the atlas zoom; orrery: metres per orrery unit.
	float GetZoom() const;
	float AtlasViewPixelPerUnit() const;

	// Groups the projected list (the editor passes no specials and a gap of (10, 10) pixels).
	std::vector<GroupInfo> GroupProjectables(const std::vector<Projectable> &specials, vector2f gap) const;
	// The same over any list, for a viewport viewportWidth pixels wide.
	static std::vector<GroupInfo> GroupProjectables(const std::vector<Projectable> &projected,
		const std::vector<Projectable> &specials, vector2f gap, float viewportWidth);

	// The atlas icon radius of a body, and the gap the atlas leaves after a body of a radius.
	static float AtlasBodyRadius(const SystemBody *body);
	static float AtlasPlanetGap(float radius);
	// Lays out body and its subtree into node; returns the largest radius of node and children.
	static float LayoutAtlas(const SystemBody *body, AtlasLayout &node);
	// Moves v towards target as the map eases every animated value (frame time dt in seconds).
	static void Ease(double &v, double target, double dt, double k);
	static void Ease(float &v, float target, float dt, float k);

	const std::vector<Projectable> &GetObjects() const { return m_objects; }
	const std::vector<OrbitEntry> &GetOrbits() const { return m_orbits; }
	const std::vector<Projectable> &GetProjected() const { return m_projected; }
	const AtlasLayout &GetAtlasLayout() const { return m_atlasLayout; }
	// The last orbit line drawn, and the grid of the last draw.
	const Graphics::Drawables::Lines &GetOrbitLines() const { return *m_orbits3d; }
	const Graphics::Drawables::Lines &GetGridLines() const { return *m_lines; }
	const Projectable &GetViewedObject() const { return m_viewedObject; }
	const matrix4x4f &GetCameraMatrix() const { return m_cameraMatrix; }
	const vector3d &GetCameraTranslation() const { return m_trans; }

	float GetPitch() const { return m_rotX; }
	float GetYaw() const { return m_rotZ; }
	float GetPitchTarget() const { return m_rotXTo; }
	float GetYawTarget() const { return m_rotZTo; }
	float GetOrreryZoom() const { return m_zoom; }
	float GetOrreryZoomTarget() const { return m_zoomTo; }
	// Sets the orrery's zoom (orrery units per metre) at once, without easing towards it.
	void SetOrreryZoom(float zoom);
	float GetAtlasZoom() const { return m_atlasZoom; }
	float GetAtlasZoomTarget() const { return m_atlasZoomTo; }
	float GetAtlasZoomDefault() const { return m_atlasZoomDefault; }
	vector2f GetAtlasPan() const { return m_atlasPos; }
	vector2f GetAtlasPanTarget() const { return m_atlasPosTo; }
	vector2f GetAtlasPanDefault() const { return m_atlasPosDefault; }
	float GetAtlasViewW() const { return m_atlasViewW; }
	float GetAtlasViewH() const { return m_atlasViewH; }
	int GetGridMode() const { return m_gridMode; }
	int GetLagrangeMode() const { return m_lagrangeMode; }
	int GetShipMode() const { return m_shipMode; }
	int GetCloudMode() const { return m_cloudMode; }
	bool GetZoomMode() const { return m_zoomMode; }
	bool GetRotateMode() const { return m_rotateMode; }
	bool IsRealTime() const { return m_realtime; }
	double GetTimeStep() const { return m_timeStep; }

	// Fields the owners set directly.
	std::array<Color, NUM_COLORS> colors;
	// Distance of a surface starport from its planet's centre, in metres.
	std::function<double(const SystemBody *)> starportRadiusQuery;
	Background::Container *background = nullptr; // not owned; drawn behind the map
	// The object the user selected (read and written whole by owners and scripts).
	Projectable &SelectedObject() { return m_selectedObject; }
	const Projectable &SelectedObject() const { return m_selectedObject; }
	int32_t displayMode = MODE_ORRERY;
	bool showBarycentres = false;
	double mapTime = 0.0; // seconds; positions are computed at this time
	double referenceTime = 0.0; // the clock the map time follows in real time

private:
	void AddBodyTrack(const SystemBody *body, const vector3d &pos);
	void DrawOrrery();
	void DrawAtlas();
	void DrawOrbit(const Projectable &p, const OrbitEntry &orbit, const vector3d &centre);
	void DrawBody(const SystemBody *body, const vector3d &pos);
	void DrawGrid(int n);
	void DrawAtlasBody(const AtlasLayout &node, const matrix4x4f &view, const vector2f &origin);
	void ProjectObject(int32_t type, const vector3d &point, float screenSize, const Projectable &entry);
	double ProjectedSize(double size, const vector3d &pos) const;
	void CreateDiskMaterials();

	Graphics::Renderer *m_renderer;
	Input::Manager *m_inputManager;
	FrameTimeSource m_frameTime;
	std::unique_ptr<InputBindings> m_input;

	RefCountedPtr<StarSystem> m_system;
	Projectable m_selectedObject;
	Projectable m_viewedObject;
	std::vector<Projectable> m_objects;
	std::vector<OrbitEntry> m_orbits;
	std::vector<Projectable> m_projected;

	int32_t m_viewport[4] = { 0, 0, 0, 0 };

	AtlasLayout m_atlasLayout;
	float m_atlasZoom = 1.0f, m_atlasZoomTo = 1.0f, m_atlasZoomDefault = 1.0f;
	vector2f m_atlasPos, m_atlasPosTo, m_atlasPosDefault;
	float m_atlasViewW = 1.0f, m_atlasViewH = 1.0f;

	int32_t m_lagrangeMode = LAG_OFF;
	int32_t m_shipMode = SHIPS_OFF;
	int32_t m_cloudMode = CLOUDS_ON;
	int32_t m_gridMode = GRID_OFF;

	bool m_rotateWithMouseButton = false;
	bool m_rotateMode = false;
	bool m_zoomMode = false;

	float m_fov = 50.0f;
	float m_fovRad = 0.87266463f;
	matrix4x4f m_cameraMatrix = matrix4x4f::Identity();
	float m_rotX = 50.0f, m_rotZ = 0.0f; // pitch, yaw in degrees
	float m_rotXTo = 50.0f, m_rotZTo = 0.0f;
	float m_zoom = float(1.0 / kAu), m_zoomTo = float(1.0 / kAu);
	int32_t m_animateTransition = 60;
	vector3d m_trans;
	vector3d m_transTo; // previous viewed position

	bool m_realtime = true;
	double m_timeStep = 1.0;

	std::unique_ptr<Graphics::Drawables::Disk> m_bodyIcon;
	RefCountedPtr<Graphics::Material> m_bodyMat;
	RefCountedPtr<Graphics::Material> m_atlasMat;
	RefCountedPtr<Graphics::Material> m_lineMat;
	RefCountedPtr<Graphics::Material> m_gridMat;
	std::unique_ptr<Graphics::Drawables::Lines> m_orbits3d;
	std::vector<vector3f> m_orbitVts;
	std::vector<Color> m_orbitColors;
	std::unique_ptr<Graphics::VertexList> m_lineVerts;
	std::unique_ptr<Graphics::Drawables::Lines> m_lines;
};
