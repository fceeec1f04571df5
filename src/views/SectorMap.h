#pragma once
// The 3-D star map of the galaxy around a point of view: a camera flying over the sectors (cubes
// of 8 light years), stars drawn as coloured discs with their names, a grid of sector squares and
// vertical lines from each star to the grid plane; zoomed far out, a cloud of faction-coloured
// points with the factions' homeworlds.
//
// The map is built from a SectorMapContext (galaxy, input, configuration, renderer, UI and the
// owner's callbacks). Its owner drives it each frame: Update (camera and input; empties the
// spheres and star lines), queues its own markers, spheres and route lines, then Draw3D into the
// renderer's current target and DrawLabels over it; or Draw, which renders into the map's own
// target and places it as an ImGui image. Label clicks and per-system display flags go through
// SectorMapContext::Callbacks; a click is told once the labels (and Draw's image) are drawn, as
// the owner's answer may move, resize or draw the map itself.
//
// Units: map positions are in sectors; drawing is in light years (sectors × 8); rotations in
// degrees. Every service of the context but the galaxy may be null: without a renderer nothing
// is drawn, without input no input is read, without a configuration the defaults are 0 (then
// clamped). Main thread only.

#include "core/Color.h"
#include "core/DeleteEmitter.h"
#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "galaxy/SystemPath.h"
#include "input/InputFrame.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Faction;
class Galaxy;
class IniConfig;
struct ImDrawList;
struct ImFont;

namespace Graphics {
	class Material;
	class RenderTarget;
	class Renderer;
	class VertexList;
	namespace Drawables {
		class Billboards;
		class Lines;
		class Sphere3D;
	} // namespace Drawables
} // namespace Graphics

namespace Input {
	class Manager;
}

namespace InputBindings {
	class Axis;
}

namespace KxGui {
	class Instance;
}

struct SectorMapContext {
	// The owner's side of the map: implemented by the game's sector view and by the scripts' maps.
	class Callbacks {
	public:
		// Bits of PickLabelFlags; other bits are ignored.
		enum LabelFlag : int {
			AlwaysShown = 1, // drawn even when its faction is hidden, with its vertical line
			NoLabel = 2, // the system gets no label
			Dim = 4, // passed to the label's colour
		};

		virtual ~Callbacks() = default;
		// The user clicked the label of this system (a system path).
		virtual void OnClickLabel(const SystemPath &path) = 0;
		// Asked in near detail for every system drawn (a system path).
		virtual int PickLabelFlags(const SystemPath &path) = 0;
	};

	RefCountedPtr<Galaxy> galaxy;
	Input::Manager *input = nullptr;
	IniConfig *config = nullptr;
	Graphics::Renderer *renderer = nullptr;
	KxGui::Instance *ui = nullptr;
	std::unique_ptr<Callbacks> callbacks; // taken over by the map
};

class SectorMap : public DeleteEmitter {
public:
	static constexpr float kNearDetailLimit = 7.5f; // zoomDetail up to this draws the near detail
	static constexpr int kNearSectorRadius = 5;
	static constexpr float kNearSystemRange = 40.0f; // light years

	// The map's input frame: six axes, looked up from the bindings of page "MapControls".
	class InputBinding : public Input::InputFrame {
	public:
		explicit InputBinding(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;

		InputBindings::Axis *moveForward = nullptr;
		InputBindings::Axis *moveLeft = nullptr;
		InputBindings::Axis *moveUp = nullptr;
		InputBindings::Axis *yaw = nullptr;
		InputBindings::Axis *pitch = nullptr;
		InputBindings::Axis *zoom = nullptr;
	};

	class Label;

	// Label settings, the fonts of the last label drawing and the current labels.
	struct LabelParams {
		std::string fontName = "orbiteer";
		int32_t fontSize = 15;
		float gap = 2.0f;
		ImFont *bigFont = nullptr; // fontName at 5 × fontSize; star labels scale it down
		ImFont *font = nullptr;
		ImFont *smallFont = nullptr; // 0.8 × fontSize
		std::array<float, 4> starRect = {}; // min x, min y, max x, max y
		std::array<float, 4> factionRect1 = {};
		std::array<float, 4> factionRect2 = {};
		Color highlightColour = Color(255, 255, 255, 100);
		Color shadeColour = Color(25, 51, 82, 200);
		SectorMap *owner = nullptr;
		std::vector<std::unique_ptr<Label>> labels;

		// bigFont, font and smallFont from the UI (or ImGui's current font). A font lives only until
		// the UI bakes its fonts again, between frames: each frame takes them afresh before any
		// label is made.
		void LoadFonts();
	};

	class Label {
	public:
		Label(LabelParams *params, vector2f position, float depth, Color colour) :
			position(position), depth(depth), colour(colour), params(params) {}
		virtual ~Label() = default;
		// Whether the mouse (map pixels, y down) is on the label; on true the highlight boxes are
		// stored in params.
		virtual bool HitTest(vector2f mouse) = 0;
		virtual void Draw(ImDrawList *list, bool highlighted) = 0;
		// The system a click on the label goes to.
		virtual SystemPath GetPath() const = 0;

		vector2f position; // map pixels from the top-left corner, y down
		float depth; // projected depth: negative in front, about −1 / distance in light years
		Color colour;
		LabelParams *params;
	};

	class StarLabel : public Label {
	public:
		// c: the faction colour (red, green and blue are used); the size, alpha and brightness
		// follow the depth.
		StarLabel(LabelParams *params, vector2f position, float depth, Color c, const std::string &name,
			const SystemPath &path, float radius);
		bool HitTest(vector2f mouse) override;
		void Draw(ImDrawList *list, bool highlighted) override;
		SystemPath GetPath() const override { return path; }

		std::string name;
		vector2f textPos;
		float radius; // the star's radius on screen, pixels
		float textSize;
		float textGap;
		SystemPath path;
	};

	class FactionLabel : public Label {
	public:
		FactionLabel(LabelParams *params, vector2f position, float depth, Color colour, const std::string &name,
			const std::string &factionName, const SystemPath &path);
		bool HitTest(vector2f mouse) override;
		void Draw(ImDrawList *list, bool highlighted) override;
		SystemPath GetPath() const override { return path; }

		std::string name; // the homeworld system's
		vector2f textPos;
		std::string factionName;
		vector2f factionTextPos;
		float halfSize = 15.0f;
		SystemPath path;
	};

	struct Sphere {
		matrix4x4f transform;
		Color colour;
	};

	explicit SectorMap(SectorMapContext context);
	// From obj["sector_map"]; a missing object or key, or a value that is no number (a boolean is
	// accepted), throws SavedGameCorruptException. Loaded values are not clamped.
	SectorMap(const Json &obj, SectorMapContext context);
	~SectorMap() override;
	SectorMap(const SectorMap &) = delete;
	SectorMap &operator=(const SectorMap &) = delete;

	void SaveToJson(Json &obj) const;

	// Frame time in seconds.
	void Update(float dt);
	void Draw3D();
	void DrawLabels(bool mouseEnabled, vector2f origin);
	// Renders into the map's own target and shows it as an ImGui image at the cursor. Nothing is
	// drawn before the first SetSize, nor while the target cannot be made (logged once per size).
	void Draw();

	// The system of path, or null when its system index names no system of its sector.
	const Sector::System *FindSystem(const SystemPath &path);
	void GotoSector(const SystemPath &path);
	// False (nothing changes) for a path naming no system.
	bool GotoSystem(const SystemPath &path);
	// False for a path naming no system.
	bool IsCenteredOn(const SystemPath &path);
	// Light years; the sector's corner for a path naming no system.
	vector3f GetSystemPosition(const SystemPath &path);
	// The nearest system to p (sectors); the system index is unset when none lies within four
	// sectors of p's sector.
	SystemPath GetNearestSystem(const vector3f &p);
	std::vector<SystemPath> SearchNearbyStarSystemsByName(const std::string &text);
	double GetZoomLevel() const;
	matrix4x4f GetViewTransform() const;
	void ResetView();
	void SetRotateMode(bool enable);
	void SetZoomMode(bool enable);
	void SetFactionVisible(const Faction *faction, bool visible);
	void SetDrawVerticalLines(bool enable) { m_drawVerticalLines = enable; }
	void SetDrawUninhabitedLabels(bool enable) { m_drawUninhabitedLabels = enable; }
	void SetLabelsVisibility(bool hidden) { m_labelsHidden = hidden; }
	void SetLabelParams(const std::string &fontName, int32_t fontSize, float gap, Color highlight, Color shade);
	void SetSize(vector2d size);

	bool IsMoving() const { return m_moving; }
	vector3f GetPosition() const { return m_pos; }
	vector3f GetPositionTarget() const { return m_posTarget; }
	InputBinding *GetInputFrame() { return &m_inputBinding; }
	const std::set<const Faction *> &GetSeenFactions() const { return m_seenFactions; }
	const std::set<const Faction *> &GetHiddenFactions() const { return m_hiddenFactions; }
	Galaxy *GetGalaxy() const { return m_context.galaxy.Get(); }
	const SectorMapContext &GetContext() const { return m_context; }

	// The camera and its targets, for owners and tests.
	float GetRotX() const { return m_rotX; }
	float GetRotZ() const { return m_rotZ; }
	float GetRotXTarget() const { return m_rotXTarget; }
	float GetRotZTarget() const { return m_rotZTarget; }
	float GetZoom() const { return m_zoom; }
	float GetZoomTarget() const { return m_zoomTarget; }
	float GetZoomDetail() const { return m_zoomDetail; }
	float GetRotXInitial() const { return m_rotXInitial; }
	float GetRotZInitial() const { return m_rotZInitial; }
	float GetZoomInitial() const { return m_zoomInitial; }
	bool IsRotatingWithMouse() const { return m_rotatingWithMouse; }
	bool GetDetailBoxVisible() const { return m_detailBoxVisible; }
	void SetDetailBoxVisible(bool visible) { m_detailBoxVisible = visible; }
	bool GetLabelsHidden() const { return m_labelsHidden; }
	vector2f GetSize() const { return m_size; }
	Graphics::RenderTarget *GetRenderTarget() const { return m_renderTarget.get(); }
	LabelParams &GetLabelParams() { return m_labelParams; }
	// The label hovered by the last DrawLabels (null: none) and the list it drew into.
	const Label *GetHoveredLabel() const { return m_hoveredLabel; }
	const ImDrawList *GetLabelDrawList() const { return m_drawList.get(); }
	// The sectors the map holds (kept around the view by the eviction).
	size_t GetNumCachedSectors() const;
	// Sets the rotation about Z (current and target), as a saved game would.
	void SetRotZ(float degrees) { m_rotZ = m_rotZTarget = degrees; }

	// Owner drawing, consumed by the next Draw3D.
	void AddMarker(const matrix4x4f &transform, const vector3f &position, const Color &colour, float size);
	void AddSphere(const matrix4x4f &transform, const Color &colour) { m_spheres.push_back({ transform, colour }); }
	void AddRouteLineVertex(const vector3f &position, const Color &colour);
	void ClearRouteLines();

	// Registers the map's bindings in page "MapControls" (done for every input manager at start).
	static void RegisterInputBindings(Input::Manager *input);

	// The star quad's scale and colour by star type; a type out of range gives that of STAR_M.
	static float StarTypeScale(int type);
	static Color StarTypeColour(int type);

private:
	using SectorCacheSlave = GalaxyObjectCache<Sector, SystemPath::LessSectorOnly>::Slave;
	struct Box {
		std::array<int32_t, 3> lo = {};
		std::array<int32_t, 3> hi = {}; // exclusive
	};

	void InitDefaults();
	void InitDrawables();
	void LoadFromJson(const Json &obj);
	void EvictSectors();
	// Searches the sectors of box outside done for the system nearest l (light years in sector r).
	void SearchBox(const Box &box, const Box &done, const vector3f &l, const vector3<int32_t> &r, float &best,
		SystemPath &result, bool &found);

	void DrawNearSectors(const matrix4x4f &modelview);
	void DrawSector(int32_t sx, int32_t sy, int32_t sz, const matrix4x4f &trans);
	void DrawFarSectors(const matrix4x4f &modelview);
	void AddFarSectorStars(Sector *sector, const vector3f &origin);
	void AddStarLabel(const Sector::System &system, bool dim);
	void AddFactionLabels(const vector3f &origin);
	void RenderLabels();
	// DrawLabels without telling the click: the path of the label clicked, if one was.
	std::optional<SystemPath> DrawLabelsFindClick(bool mouseEnabled, vector2f origin);
	void TellClick(const SystemPath &path);

	InputBinding m_inputBinding;
	SectorMapContext m_context;
	vector3f m_pos;
	vector3f m_posTarget;
	float m_rotXInitial = 0.0f, m_rotZInitial = 0.0f;
	float m_zoomInitial = 0.0f;
	float m_rotX = 0.0f, m_rotZ = 0.0f;
	float m_rotXTarget = 0.0f, m_rotZTarget = 0.0f;
	float m_zoom = 0.0f;
	float m_zoomDetail = 1.0f;
	float m_zoomTarget = 0.0f;
	bool m_rotatingWithMouse = false;
	bool m_rotateMode = false;
	bool m_zoomMode = false;
	bool m_moving = false;
	bool m_drawUninhabitedLabels = false;
	bool m_drawVerticalLines = false;
	std::set<const Faction *> m_seenFactions;
	std::set<const Faction *> m_hiddenFactions;
	bool m_detailBoxVisible = true;
	RefCountedPtr<SectorCacheSlave> m_sectorCache;
	std::vector<vector3f> m_farPositions;
	std::vector<Color> m_farColours;
	vector3f m_farCentre;
	int m_farRadius = 0;
	bool m_farDirty = false;
	std::array<int32_t, 6> m_cacheBox = {};
	std::unique_ptr<ImDrawList> m_drawList;
	std::unique_ptr<Graphics::RenderTarget> m_renderTarget;
	vector2f m_size;
	bool m_renderTargetDirty = false;
	bool m_sized = false; // SetSize was called: the map may make its own target
	bool m_renderTargetFailed = false; // for the current size
	std::unique_ptr<Graphics::VertexList> m_starLines;
	std::unique_ptr<Graphics::VertexList> m_gridLines;
	std::unique_ptr<Graphics::VertexList> m_markerQuads;
	std::unique_ptr<Graphics::VertexList> m_routeLines;
	bool m_routeLinesDirty = false;
	RefCountedPtr<Graphics::Material> m_markerMaterial;
	RefCountedPtr<Graphics::Material> m_sphereMaterial;
	RefCountedPtr<Graphics::Material> m_lineMaterial;
	RefCountedPtr<Graphics::Material> m_pointMaterial;
	std::unique_ptr<Graphics::Drawables::Lines> m_starLinesDrawable;
	std::unique_ptr<Graphics::Drawables::Lines> m_routeLinesDrawable;
	std::unique_ptr<Graphics::Drawables::Lines> m_gridLinesDrawable;
	std::unique_ptr<Graphics::Drawables::Billboards> m_farPoints;
	std::vector<Sphere> m_spheres;
	std::unique_ptr<Graphics::Drawables::Sphere3D> m_sphere;
	LabelParams m_labelParams;
	bool m_labelsHidden = false;
	const Label *m_hoveredLabel = nullptr;
};
