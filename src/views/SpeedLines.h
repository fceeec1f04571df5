#pragma once
// Speed lines: a cubic lattice of points around a moving ship, each drawn as a short grey segment
// along the direction of flight, drifting backwards as the ship moves and fading with distance.
// The lattice keeps the axes of the ship's frame; its size and density come from
// "configs/SpeedLines.ini", read again by every construction.

#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/VertexList.h"

#include <memory>
#include <vector>

class Body;
class IniConfig;

namespace Graphics {
	class Renderer;
}

class SpeedLines {
public:
	struct Settings {
		float bounds = 2000.0f; // half size of the wrap-around cube, metres
		int depth = 9; // lattice points along an edge: 2 × (depth / 2)
		float spacing = 750.0f; // metres between neighbouring points
		float maxVel = 100.0f; // largest move of the lattice in one update, metres
	};

	// The renderer may be null: the lattice then moves and fills its vertices, but draws nothing.
	SpeedLines(Body *ship, Graphics::Renderer *renderer);
	~SpeedLines();
	SpeedLines(const SpeedLines &) = delete;
	SpeedLines &operator=(const SpeedLines &) = delete;

	// Reads the settings file of the game data (a missing file gives the defaults).
	static void Init();
	// Takes the four keys (outside any section) of a read file, clamped to their ranges.
	static void ApplySettings(const IniConfig &config);
	static const Settings &GetSettings();

	void Update(float step);
	void SetTransform(const matrix4x4d &m) { m_transform = m; }
	void Render(Graphics::Renderer *renderer);

	bool IsVisible() const { return m_visible; }
	float GetLineLength() const { return m_lineLength; }
	const vector3f &GetDir() const { return m_dir; }
	const std::vector<vector3f> &GetPoints() const { return m_points; }
	std::vector<vector3f> &GetPointsForEdit() { return m_points; }
	// Two vertices per point as the last Render (or FillVertices) wrote them.
	const Graphics::VertexList &GetVertices() const { return *m_vertices; }
	void FillVertices();

private:
	Body *m_ship;
	std::vector<vector3f> m_points;
	RefCountedPtr<Graphics::Material> m_material;
	std::unique_ptr<Graphics::VertexList> m_vertices;
	RefCountedPtr<Graphics::MeshObject> m_mesh;
	matrix4x4d m_transform = matrix4x4d::Identity();
	bool m_visible = false;
	float m_lineLength = 0.0f;
	vector3f m_dir;
};
