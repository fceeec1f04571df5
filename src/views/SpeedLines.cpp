/*
 * Moves a wrapped lattice of points against the ship's velocity and turns each point into a
 * segment of two vertices. Update decides whether the lines show and sets their direction, length
 * and point positions; Render then builds the vertices from that state, uploads them and draws.
 * The settings are one static copy shared by all instances: a new construction replaces them, and
 * lattices already built use the new bounds and move limit but keep their points.
 */
#include "views/SpeedLines.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "world/Body.h"
#include "world/Frame.h"

#include <algorithm>
#include <cmath>

namespace {

	SpeedLines::Settings s_settings;

	constexpr Graphics::VertexAttribSet kAttribs = Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR;

} // namespace

void SpeedLines::ApplySettings(const IniConfig &config)
{
	Settings s;
	s.bounds = std::clamp(config.Float("", "bounds", s.bounds), 100.0f, 4000.0f);
	s.depth = std::clamp(config.Int("", "depth", s.depth), 1, 32);
	s.spacing = std::clamp(config.Float("", "spacing", s.spacing), 250.0f, 2000.0f);
	s.maxVel = std::clamp(config.Float("", "max_vel", s.maxVel), 50.0f, 200.0f);
	// A value that is no number falls back to the default rather than spreading NaN through the lattice.
	const Settings defaults;
	// Clamping has already turned an infinite value into a limit, but NaN fails both of its
	// comparisons and comes through, so it is caught here.
	if (!std::isfinite(s.bounds))
		s.bounds = defaults.bounds;
	if (!std::isfinite(s.spacing))
		s.spacing = defaults.spacing;
	if (!std::isfinite(s.maxVel))
		s.maxVel = defaults.maxVel;
	s_settings = s;
}

void SpeedLines::Init()
{
	IniConfig config;
	config.Read(FileSystem::gameDataFiles, "configs/SpeedLines.ini");
	ApplySettings(config);
}

const SpeedLines::Settings &SpeedLines::GetSettings()
{
	return s_settings;
}

SpeedLines::SpeedLines(Body *ship, Graphics::Renderer *renderer) :
	m_ship(ship)
{
	Init();
	const Settings &s = s_settings;
	const int half = s.depth / 2;
	m_points.reserve(size_t(s.depth) * size_t(s.depth) * size_t(s.depth));
	// The half-open range gives an even edge: depth 9 has half 4 and indices -4 to 3, so 8 points
	// an edge, 512 points and 1024 vertices. Depth 1 gives no points, and then no mesh is made.
	for (int i = -half; i < half; ++i)
		for (int j = -half; j < half; ++j)
			for (int k = -half; k < half; ++k)
				m_points.emplace_back(float(i) * s.spacing, float(j) * s.spacing, float(k) * s.spacing);

	const int vertexCount = int(m_points.size()) * 2;
	m_vertices = std::make_unique<Graphics::VertexList>(kAttribs, vertexCount);
	// Brings the list to its fixed size, so that FillVertices can overwrite vertices by index.
	for (int n = 0; n < vertexCount; ++n)
		m_vertices->Add(vector3f(0.0f), Color(0, 0, 0, 255));

	if (!renderer)
		return;
	Graphics::MaterialDescriptor desc;
	desc.vertexColors = true;
	Graphics::RenderStateDesc state;
	state.blendMode = Graphics::BlendMode::ALPHA_ONE;
	state.cullMode = Graphics::CullMode::BACK;
	state.primitiveType = Graphics::PrimitiveType::LINES;
	state.depthTest = true;
	state.depthWrite = false;
	const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(kAttribs);
	m_material.Reset(renderer->CreateMaterial("unlit", desc, state, format));
	if (vertexCount > 0) {
		Graphics::VertexBuffer *vb = renderer->CreateVertexBuffer(Graphics::BufferUsage::DYNAMIC, uint32_t(vertexCount),
			format.bindings[0].stride);
		m_mesh.Reset(renderer->CreateMeshObject(format, vb, nullptr));
	}
}

SpeedLines::~SpeedLines() = default;

void SpeedLines::Update(float step)
{
	const vector3f v(m_ship->GetVelocity());
	const float speed = v.Length();
	const Frame *frame = Frame::GetFrame(m_ship->GetFrame());
	// Near a planet (a rotating frame) the lines would mislead: the ground is the better cue.
	if (!(speed >= 100.0f) || (frame && frame->IsRotating())) {
		// The negated test also hides the lines for a NaN speed, and the floor of 100 keeps the
		// division by speed below away from zero.
		m_visible = false;
		return;
	}
	m_visible = true;

	// Fast ships move the lattice less per metre travelled so the lines stay readable.
	const float factor = speed > 100000.0f ? 0.001f : speed > 10000.0f ? 0.01f
		: speed > 5000.0f											   ? 0.1f
																	   : 1.0f;
	m_lineLength = std::clamp(0.1f * speed, 2.0f, 100.0f);
	m_dir = v / speed;

	const Settings &s = s_settings;
	// At 20000 m/s and a step of 0.02 s the factor 0.01 gives a move of 4 m; at 4000 m/s and 0.05
	// s the 200 m are cut to maxVel, 100 by default.
	const vector3f move = speed * step * factor > s.maxVel ? m_dir * s.maxVel : v * step * factor;
	// One shift is enough for a point inside the cube: a move is at most 200 m and the cube is at
	// least 200 m wide.
	auto wrap = [&s](float &c) {
		if (c > s.bounds)
			c -= 2.0f * s.bounds;
		if (c < -s.bounds)
			c += 2.0f * s.bounds;
	};
	for (vector3f &p : m_points) {
		p -= move;
		wrap(p.x);
		wrap(p.y);
		wrap(p.z);
	}
}

void SpeedLines::FillVertices()
{
	const vector3f d = m_dir * m_lineLength;
	const float bounds = s_settings.bounds;
	for (size_t n = 0; n < m_points.size(); ++n) {
		const vector3f &p = m_points[n];
		// Corner points lie farther out than bounds, so the value is held at zero before the
		// unsigned conversion. With bounds 2000, a point 1000 m away gets alpha 127.
		const uint8_t alpha = uint8_t(std::max(0.0f, 1.0f - p.Length() / bounds) * 255.0f);
		const Color c(128, 128, 128, alpha);
		m_vertices->Set(uint32_t(2 * n), p - d, c);
		m_vertices->Set(uint32_t(2 * n + 1), p + d, c);
	}
}

void SpeedLines::Render(Graphics::Renderer *renderer)
{
	if (!m_visible || m_points.empty())
		return;
	// Filled before the renderer is checked, so GetVertices is up to date even when nothing can be
	// drawn.
	FillVertices();
	if (!renderer || !m_mesh || !m_material)
		return;
	m_vertices->WriteToBuffer(m_mesh->GetVertexBuffer());
	renderer->SetTransform(matrix4x4f(m_transform));
	renderer->DrawMesh(m_mesh.Get(), m_material.Get());
}
