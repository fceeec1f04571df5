#pragma once
// The main view of a running game: the scene around the player's ship seen through the ship's
// cameras, with speed lines and the combat-target indicators drawn by the engine; the rest of the
// flight interface comes from the scripts' UI handler "WorldView". Its projection operations turn
// world positions into screen positions (pixels from the top-left corner, y down) for the
// scripts and for fire control.
//
// What it needs of the game above it comes through WorldView::Hooks: the controller of the
// player's ship cameras, the shared interface and display switches and the time-acceleration
// requests. A missing hook means "none" or "nothing happens", except the combat target and the
// gun lead, which then come from the game context's player (a Player with its GunManager).

#include "core/Json.h"
#include "core/RefCounted.h"
#include "core/Seam.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "input/InputFrame.h"
#include "views/View.h"

#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <vector>

class Body;
class CameraContext;
class Ship;
class PlayerViewController;
class SpeedLines;
class ViewController;
class ViewCamera;
class WorldView;

namespace Graphics {
	class Material;
	namespace Drawables {
		class Lines;
	}
} // namespace Graphics

namespace Input {
	class Manager;
}

class WorldView : public View {
public:
	enum class IndicatorSide : int {
		HIDDEN = 0,
		ONSCREEN = 1,
		LEFT = 2,
		RIGHT = 3,
		TOP = 4,
		BOTTOM = 5,
	};

	struct Indicator {
		vector2f pos; // screen pixels, top-left origin
		vector2f realpos; // the projection before it was put on the border, truncated
		IndicatorSide side = IndicatorSide::HIDDEN;
	};

	struct Hooks {
		// Makes the controller of the player's ship cameras (called once by each constructor).
		std::function<std::unique_ptr<PlayerViewController>(WorldView *)> makeController;
		// Whether this view is the game's current view.
		std::function<bool()> isCurrent;
		// The game's interface switch (shared with the game loop) and the display options of
		// the speed lines and the radar contacts' trails (null: off).
		bool *drawGUI = nullptr;
		const bool *speedLinesDisplayed = nullptr;
		const bool *hudTrailsDisplayed = nullptr;
		std::function<void()> requestTimeAccelInc, requestTimeAccelDec;
	};

	// The running game's player's combat target, and the aim point of its gun group relative to
	// the ship in its own axes (false when the group has no target): the indicators show them. The
	// game's start-up fills both with the readers below over its player.
	static Seam<Body *()> combatTarget;
	static Seam<bool(int group, vector3d &lead)> groupLead;

	class InputBinding : public Input::InputFrame {
	public:
		explicit InputBinding(Input::Manager *manager) :
			Input::InputFrame(manager, false, "") {}
		void RegisterBindings() override;
		InputBindings::Action *toggleHudMode = nullptr;
		InputBindings::Action *increaseTimeAcceleration = nullptr;
		InputBindings::Action *decreaseTimeAcceleration = nullptr;
	};

	// A new game. renderer and input may be null (headless).
	WorldView(Graphics::Renderer *renderer, Input::Manager *input, float fovVertical, Hooks hooks);
	// From a saved game: the document must hold the object "world_view" (else
	// SavedGameCorruptException, thrown before anything is built).
	WorldView(const Json &doc, Graphics::Renderer *renderer, Input::Manager *input, float fovVertical, Hooks hooks);
	~WorldView() override;

	void Update() override;
	void Draw3D() override;
	void Draw() override;
	// Stores "world_view" in the game document, replacing an earlier value.
	void SaveToJson(Json &doc) override;

	// Interface with labels → without labels → no interface → with labels; only while current.
	void OnToggleHudMode();

	// The controller that gets activation, update and drawing: the ship view controller until
	// replaced; null gives none (the ship view controller stays owned and saved).
	void SetViewController(ViewController *controller) { m_activeController = controller; }
	ViewController *GetViewController() const { return m_activeController; }

	bool AreLabelsOn() const { return m_labelsOn; }
	CameraContext *GetCameraContext() const;
	ViewCamera *GetCamera() const { return m_camera.get(); }
	PlayerViewController *GetShipViewController() const { return m_shipViewController.get(); }
	SpeedLines *GetSpeedLines() const { return m_speedLines.get(); }
	InputBinding *GetInputFrame() { return m_inputFrame.get(); }
	const Indicator &GetCombatTargetIndicator() const { return m_combatTargetIndicator; }
	const Indicator &GetTargetLeadIndicator() const { return m_targetLeadIndicator; }

	// Projections: (x, y) in screen pixels; z as each says.
	vector3d CameraSpaceToScreenSpace(const vector3d &p) const; // z −1 in front, +1 behind
	vector3d ProjectRelPosition(const vector3d &p) const; // p relative to the camera's frame
	vector3d ProjectRelDirection(const vector3d &d) const; // z the camera-space depth
	// (0, 0, 0), "not on screen", for the player's own ship seen from the cockpit, for a body
	// without a frame and while the camera has not been placed yet.
	vector3d GetBodyProjectedScreenPosition(const Body *body) const;
	vector3d GetTargetIndicatorScreenPosition(const Body *body) const;
	// False when the two projections above answer "not on screen" without projecting.
	bool CanProject(const Body *body) const;

	// Heading, pitch and roll of the player's ship in radians. kind 2: against the system (the
	// frame, or its parent for a rotating frame); 1: against the planet (the rotating child when
	// there is one); else against the ship's frame.
	vector3d GetHeadingPitchRoll(int kind) const;
	static vector3d HeadingPitchRoll(const Body *ship, int kind);

	// The weapon group the player fires: 1 while the cockpit camera looks rearwards, else 0.
	int GetActiveWeapon() const;

	// A player's combat target and gun lead (none for a body that is not a Player, and without a
	// GunManager, that group or its target).
	static Body *CombatTargetOf(const Body *player);
	static bool GroupLeadOf(const Body *player, int group, vector3d &lead);

	// Puts an indicator where the camera-space point p shows, or on the border towards it.
	void UpdateIndicator(Indicator &ind, const vector3d &p) const;
	void UpdateIndicators();
	// The line segments (vertex pairs) that show the combat target t and the lead point l.
	static std::vector<vector3f> IndicatorLines(const Indicator &t, const Indicator &l, float width, float height);

	static void RegisterInputBindings(Input::Manager *input);

protected:
	void OnActivate() override;
	void OnDeactivate() override;

private:
	void InitObject(Input::Manager *input, float fovVertical);
	// The player's radar trails follow the camera while shown, else are kept empty.
	void UpdateHudTrails(Ship *player);
	void RenderHudTrails(Ship *player);
	bool HudTrailsShown() const { return m_hooks.hudTrailsDisplayed && *m_hooks.hudTrailsDisplayed; }
	bool SpeedLinesShown() const { return m_hooks.speedLinesDisplayed && *m_hooks.speedLinesDisplayed; }

	Hooks m_hooks;
	std::unique_ptr<PlayerViewController> m_shipViewController;
	ViewController *m_activeController = nullptr;
	std::unique_ptr<SpeedLines> m_speedLines;
	bool m_labelsOn = true;
	sigc::connection m_onToggleHudMode, m_onIncTimeAccel, m_onDecTimeAccel;
	RefCountedPtr<CameraContext> m_cameraContext;
	std::unique_ptr<ViewCamera> m_camera;
	Indicator m_combatTargetIndicator, m_targetLeadIndicator;
	RefCountedPtr<Graphics::Material> m_indicatorMaterial;
	std::unique_ptr<Graphics::Drawables::Lines> m_indicatorLines;
	std::unique_ptr<InputBinding> m_inputFrame;
	Input::Manager *m_input = nullptr;
};
