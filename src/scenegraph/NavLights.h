#pragma once
// Blinking navigation lights: a camera-facing billboard under each "navlight_" transform of a
// model, grouped (docking pads have a group each), blinking in an 8-step pattern per light, all
// drawn in one call from one shared vertex list with one material shared by every instance.

#include "core/Json.h"
#include "core/vector2.h"
#include "graphics/VertexList.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {
	class Billboard;
	class Model;
} // namespace SceneGraph

class NavLights {
public:
	enum LightColor : uint8_t {
		NAVLIGHT_RED = 0,
		NAVLIGHT_GREEN = 1,
		NAVLIGHT_STATIC = 2,
		NAVLIGHT_DOCKING = 3,
		NAVLIGHT_OFF = 15,
	};

	struct LightBulb {
		uint8_t group;
		uint8_t mask; // one bit per blink phase
		uint8_t color;
		SceneGraph::Billboard *billboard; // owned by the model's graph
	};

	// The shared texture cells ("textures/NavLights.ini"), texture and material.
	static void Init(Graphics::Renderer *r);
	static void Uninit();
	// "u,v" with missing or malformed numbers read as 0.
	static vector2f ParseUVOffset(const std::string &text);
	static vector2f GetCell(LightColor c);

	NavLights(SceneGraph::Model *model, float period = 2.f);
	virtual ~NavLights();
	virtual void SaveToJson(Json &parent);
	// Throws when "nav_lights" or its fields are missing or of the wrong type.
	virtual void LoadFromJson(const Json &parent);

	void Update(float time);
	void Render(Graphics::Renderer *r);
	void SetColor(unsigned int group, LightColor color);
	void SetMask(unsigned int group, uint8_t mask);
	void SetEnabled(bool on) { m_enabled = on; }
	bool IsEnabled() const { return m_enabled; }
	float GetTime() const { return m_time; }
	const std::map<uint32_t, std::vector<LightBulb>> &GetGroups() const { return m_groups; }
	const Graphics::VertexList &GetVertices() const { return m_billboardVerts; }

private:
	std::map<uint32_t, std::vector<LightBulb>> m_groups;
	float m_time = 0.f;
	float m_period;
	bool m_enabled = false;
	Graphics::VertexList m_billboardVerts;
};
