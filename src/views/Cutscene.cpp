/*
 * Draws two full-window scenes: a looping show of player ships before a starfield, and a tombstone
 * that approaches while turning. The intro prepares its models once, then each Draw derives
 * distance, spin and thrust from the time since the last Reset, and asks for another Reset when a
 * model's 14 time units are over. The tombstone keeps no clock and depends wholly on the time
 * passed to its Draw. Both place the model along negative z with a matrix built by hand.
 */
#include "views/Cutscene.h"

#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/SystemPath.h"
#include "galaxy/background/Container.h"
#include "graphics/Renderer.h"
#include "lang/Lang.h"
#include "scenegraph/Model.h"
#include "ship/ShipType.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
	// The model's thrusters, for models that have them: the placeholder shown for a missing ship
	// model has none, and is shown all the same.
	template <typename F>
	void WithThrusters(F &&f)
	{
		// An out_of_range abandons whatever is left of f, so only thruster calls belong inside;
		// other exceptions pass through.
		try {
			f();
		} catch (const std::out_of_range &) {
		}
	}
} // namespace

// A zero height gives an aspect of 1 instead of a division by zero.
Cutscene::Cutscene(Graphics::Renderer *renderer, int width, int height) :
	m_aspect(height != 0 ? float(width) / float(height) : 1.0f),
	m_renderer(renderer)
{
}

Cutscene::~Cutscene() = default;

// --- Intro ---

Intro::Intro(Graphics::Renderer *renderer, int width, int height) :
	Cutscene(renderer, width, height)
{
	m_ambientColor = Color(0, 0, 0, 255);
	RefreshBackground(renderer);
	m_ambientColor = Color(0, 0, 0, 0);

	m_lights.emplace_back(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, 0.3f, 1.f), Color(255, 255, 255, 255),
		Color(255, 255, 255, 255));
	m_lights.emplace_back(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, -1.f, 0.f), Color(77, 77, 204, 0),
		Color(0, 0, 0, 255));

	m_skin.SetDecal("kestrix");
	m_skin.SetLabel(Lang::GetCore().Get("KESTRIX"));

	static const vector3f kDirections[kThrusterMax] = { vector3f(0, 0, -1), vector3f(0, 0, 1), vector3f(1, 0, 0),
		vector3f(-1, 0, 0), vector3f(1, 0, 0), vector3f(-1, 0, 0) };
	GameContext &context = GameContext::Get();
	for (const std::string &id : ShipType::playerShips) {
		const auto type = ShipType::types.find(id);
		if (type == ShipType::types.end())
			continue;
		const ShipType &t = type->second;
		SceneGraph::Model *found = context.FindModel(t.modelName, true);
		if (!found)
			continue; // no model cache: nothing to show for this type
		// The list owns each instance; m_model is only a raw pointer into it.
		std::unique_ptr<SceneGraph::Model> m(found->MakeInstance());
		SceneGraph::Model *model = m.get();
		WithThrusters([&] {
			model->SetThrust(vector3f(0.f, 0.f, -0.6f), vector3f(0.f));
			if (t.isGlobalThrusterColorDefined)
				model->SetThrusterColor(t.globalThrusterColor);
			for (int i = 0; i < kThrusterMax; ++i)
				if (t.isDirectionThrusterColorDefined[i])
					model->SetThrusterColor(kDirections[i], t.directionThrusterColor[i]);
		});
		m_models.push_back(std::move(m));
	}

	Random &rng = context.GetRandom();
	const size_t count = m_models.size();
	// Shuffles from the front, swapping place k with one j places further on. The bound count - 1
	// - k keeps k + j within the list, and the count test skips lists with nothing to swap.
	for (size_t k = 0; count >= 2 && k + 1 < count; ++k) {
		const uint32_t j = uint32_t(rng.Int32(0, int32_t(count - 1 - k)));
		std::swap(m_models[k], m_models[k + j]);
	}

	const int w = renderer ? renderer->GetWindowWidth() : width;
	const int h = renderer ? renderer->GetWindowHeight() : height;
	m_modelIndex = 0;
	// The viewport is twice the window's width and is shifted left so that its centre falls a
	// third of the way across: for a width of 1200 it runs from -800 to 1600, centred on 400. The
	// doubled aspect below keeps the model from being stretched.
	m_spinnerLeft = int32_t(-float(w) / 2.f - float(w) / 6.f);
	m_spinnerWidth = 2 * w;
	m_spinnerAspect = h != 0 ? 2.f * float(w) / float(h) : 1.f;
	m_needReset = true;
}

Intro::~Intro()
{
	m_models.clear();
	m_background.reset();
}

void Intro::RefreshBackground(Graphics::Renderer *renderer)
{
	GameContext &context = GameContext::Get();
	m_background.reset(); // the old one goes before the new one takes its GPU resources
	m_background = std::make_unique<Background::Container>(renderer, context.GetRandom());
	const SystemPath origin(0, 0, 0);
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	m_background->GetStarfield().Fill(context.GetRandom(), &origin, galaxy);
}

void Intro::Reset()
{
	// Without models the start time is still set and the request cleared, so Draw goes on showing
	// the background alone.
	if (m_models.empty()) {
		m_model = nullptr;
		m_needReset = false;
		m_startTime = GameContext::Get().GetRealTime();
		return;
	}
	m_model = m_models[m_modelIndex].get();
	// Advances for the next Reset and wraps, so three models appear as 0, 1, 2, 0.
	m_modelIndex = (m_modelIndex + 1) % unsigned(m_models.size());
	Random &rng = GameContext::Get().GetRandom();
	m_skin.SetRandomColors(rng);
	m_skin.Apply(m_model);
	// The count test also guards the modulo below against zero.
	if (m_model->SupportsPatterns() && m_model->GetNumPatterns() > 0)
		m_model->SetPattern(rng.Int32() % m_model->GetNumPatterns());
	m_zoomBegin = kZoomBegin;
	// The resting distance grows with the model, so ships of different sizes fill a similar part
	// of the view: a radius of 20 stops at -34.
	m_zoomEnd = -1.7f * m_model->GetBoundingRadius();
	m_dist = kZoomBegin;
	m_startTime = GameContext::Get().GetRealTime();
	m_needReset = false;
}

float Intro::ZoomAt(float t, float zoomBegin, float zoomEnd, float current)
{
	if (t < 2.f) {
		const float s = t / 2.f;
		return std::clamp(zoomBegin + s * (2.f - s) * (zoomEnd - zoomBegin), zoomBegin, zoomEnd);
	}
	if (t < 12.f)
		return zoomEnd;
	if (t < 14.f) {
		const float s = (t - 12.f) / 2.f;
		return std::clamp((zoomBegin - zoomEnd) * s * s + zoomEnd, zoomBegin, zoomEnd);
	}
	return current;
}

// Turns the model about its vertical axis by t radians, then tips it 15 degrees about x. The
// translation sits in elements 12 to 14 and is applied last, so the model spins about its own
// origin.
matrix4x4f Intro::ModelMatrix(float t, float dist)
{
	const float c = 0.9659258f, s = 0.258819f; // cos and sin of 15 degrees
	const float ct = std::cos(t), st = std::sin(t);
	matrix4x4f m = matrix4x4f::Identity();
	m[0] = ct, m[1] = -s * st, m[2] = c * st;
	m[4] = 0.f, m[5] = c, m[6] = s;
	m[8] = -st, m[9] = -s * ct, m[10] = c * ct;
	m[12] = 0.f, m[13] = 0.f, m[14] = dist;
	return m;
}

void Intro::Draw(float)
{
	if (m_needReset)
		Reset();
	const double now = GameContext::Get().GetRealTime();
	const float t = float(now - m_startTime);
	if (m_model) {
		// The Reset waits for the next Draw, so this frame still shows the old model at its last
		// distance.
		if (t >= 14.f)
			m_needReset = true; // the distance stays for this frame
		else
			m_dist = ZoomAt(t, m_zoomBegin, m_zoomEnd, m_dist);
	}

	Graphics::Renderer::StateTicket ticket(m_renderer);
	m_renderer->SetPerspectiveProjection(75.f, m_aspect, 1.f, 10000.f);
	m_renderer->SetTransform(matrix4x4f::Identity());
	m_renderer->SetAmbientColor(m_ambientColor);
	m_renderer->SetLights(unsigned(m_lights.size()), m_lights.data());
	const float intensities[4] = { 1.f, 1.f, 1.f, 1.f };
	m_renderer->SetLightIntensity(4, intensities);

	// The star background turns slowly about a tilted axis.
	const double a = -0.25 * now;
	const double c6 = 0.8253356, s6 = 0.5646425; // cos and sin of 0.6
	const double rows[3][3] = { { c6, s6, 0.0 }, { -s6 * std::cos(a), c6 * std::cos(a), std::sin(a) },
		{ s6 * std::sin(a), -c6 * std::sin(a), std::cos(a) } };
	m_renderer->ClearDepthBuffer();
	if (m_background)
		m_background->Draw(matrix4x4d::FromRows(rows));

	// The narrower state below is for the model only; the background had to be drawn first with
	// the full window's projection.
	if (!m_model)
		return;
	m_renderer->SetViewport(Graphics::ViewportExtents(m_spinnerLeft, 0, m_spinnerWidth, m_renderer->GetWindowHeight()));
	m_renderer->SetPerspectiveProjection(75.f, m_spinnerAspect, 1.f, 10000.f);
	SceneGraph::Model *model = m_model;
	// The thrust direction swings with time, from (0, 0, -0.6) at t = 0 to about (0.3, 0, 0) at a
	// quarter turn.
	WithThrusters([&] { model->SetThrust(vector3f(0.3f * std::sin(t), 0.f, -0.6f * std::cos(t)), vector3f(0.f)); });
	model->GetRenderData().time = t;
	model->Render(ModelMatrix(t, m_dist));
}

// --- Tombstone ---

Tombstone::Tombstone(Graphics::Renderer *renderer, int width, int height) :
	Cutscene(renderer, width, height)
{
	m_ambientColor = Color(13, 13, 26, 255);
	m_lights.emplace_back(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, 0.624695f, 0.780869f),
		Color(255, 255, 255, 0), Color(255, 255, 255, 0));
	m_model = GameContext::Get().FindModel("tombstone", true);
	if (m_model)
		m_model->SetLabel(Lang::GetCore().Get("TOMBSTONE_EPITAPH"));
}

// Spins at 2 radians per unit of time while approaching by 30: z is -150 at t = 0, -90 at t = 2
// and -30 from t = 4 on, where it stays.
matrix4x4f Tombstone::ModelMatrix(float t)
{
	const float c = std::cos(2.f * t), s = std::sin(2.f * t);
	matrix4x4f m = matrix4x4f::Identity();
	m[0] = c, m[1] = 0.f, m[2] = s;
	m[4] = 0.f, m[5] = 1.f, m[6] = 0.f;
	m[8] = -s, m[9] = 0.f, m[10] = c;
	const float away = 150.f - 30.f * t;
	m[12] = 0.f, m[13] = 0.f, m[14] = away < 30.f ? -30.f : -away;
	return m;
}

void Tombstone::Draw(float time)
{
	m_renderer->ClearScreen(Color(0, 0, 0, 255), true);
	m_renderer->SetPerspectiveProjection(75.f, m_aspect, 1.f, 10000.f);
	m_renderer->SetTransform(matrix4x4f::Identity());
	m_renderer->SetAmbientColor(m_ambientColor);
	m_renderer->SetLights(unsigned(m_lights.size()), m_lights.data());
	// Without the model the screen stays cleared to black.
	if (m_model)
		m_model->Render(ModelMatrix(time));
}
