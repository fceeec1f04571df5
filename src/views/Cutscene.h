#pragma once
// Small self-contained 3-D scenes drawn straight into the window with their own projection,
// lights and models and without any game world: the intro behind the main menu (a showcase of the
// player's ships over a turning star field) and the tombstone after the player's death.
//
// The models, the application clock and the random generator come from GameContext::Get(): the
// game application installs its context before the main menu runs. Main thread only.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "graphics/Light.h"
#include "scenegraph/ModelSkin.h"

#include <memory>
#include <vector>

namespace Graphics {
	class Renderer;
}
namespace SceneGraph {
	class Model;
}
namespace Background {
	class Container;
}

class Cutscene {
public:
	Cutscene(Graphics::Renderer *renderer, int width, int height);
	virtual ~Cutscene();
	Cutscene(const Cutscene &) = delete;
	Cutscene &operator=(const Cutscene &) = delete;

	virtual void Draw(float time) = 0;

	const Color &GetAmbientColor() const { return m_ambientColor; }
	float GetAspect() const { return m_aspect; }
	const std::vector<Graphics::Light> &GetLights() const { return m_lights; }

protected:
	Color m_ambientColor;
	float m_aspect;
	Graphics::Renderer *m_renderer;
	std::vector<Graphics::Light> m_lights;
};

// One player ship at a time, in random colours with the game's decal and label, zooms in from far
// away, turns for ten seconds in a viewport twice the window's width shifted left (its centre one
// third of the width from the left edge) and zooms out; then the next one. Runs on the
// application clock, not on the time Draw is given. Without player ship types it shows the
// background alone.
class Intro : public Cutscene {
public:
	static constexpr float kZoomBegin = -10000.0f;

	Intro(Graphics::Renderer *renderer, int width, int height);
	~Intro() override;

	void Draw(float time) override;
	// Rebuilds the star background; the current ship and its timing go on.
	void RefreshBackground(Graphics::Renderer *renderer);
	// Starts the showcase of the next model.
	void Reset();

	// The camera-space z of the model at showcase time t (seconds since it began) for a model of
	// that resting z: in over two seconds, ten seconds still, out over two.
	static float ZoomAt(float t, float zoomBegin, float zoomEnd, float current);
	// The model's matrix at showcase time t: turning one radian per second, tilted 15 degrees.
	static matrix4x4f ModelMatrix(float t, float dist);

	size_t GetNumModels() const { return m_models.size(); }
	SceneGraph::Model *GetModel() const { return m_model; }
	int32_t GetSpinnerLeft() const { return m_spinnerLeft; }
	int32_t GetSpinnerWidth() const { return m_spinnerWidth; }
	float GetSpinnerAspect() const { return m_spinnerAspect; }
	float GetDist() const { return m_dist; }
	float GetZoomEnd() const { return m_zoomEnd; }
	double GetStartTime() const { return m_startTime; }
	Background::Container *GetBackground() const { return m_background.get(); }

private:
	SceneGraph::Model *m_model = nullptr;
	bool m_needReset = true;
	SceneGraph::ModelSkin m_skin;
	std::vector<std::unique_ptr<SceneGraph::Model>> m_models;
	double m_startTime = 0.0;
	unsigned int m_modelIndex = 0;
	float m_zoomBegin = kZoomBegin;
	float m_zoomEnd = 0.0f;
	float m_dist = kZoomBegin;
	int32_t m_spinnerLeft = 0;
	int32_t m_spinnerWidth = 0;
	float m_spinnerAspect = 1.0f;
	std::unique_ptr<Background::Container> m_background;
};

// The "tombstone" model with the epitaph as its label, turning at two radians per second and
// coming from 150 units away to 30 in four seconds, then staying there.
class Tombstone : public Cutscene {
public:
	Tombstone(Graphics::Renderer *renderer, int width, int height);

	void Draw(float time) override;
	// The stone's matrix at time t seconds.
	static matrix4x4f ModelMatrix(float t);
	SceneGraph::Model *GetModel() const { return m_model; }

private:
	SceneGraph::Model *m_model = nullptr; // the model cache's
};
