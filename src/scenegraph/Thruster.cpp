/*
 * Draws an engine's exhaust as a streak and a halo. Each render turns the thrust demand into a
 * power, smooths it into m_glowFade, writes fade and flicker into the emissive colour and splits
 * the opacity between both meshes by view angle. The meshes are shared by the whole process and
 * the materials by a thruster and its copies, so the material values are written again before
 * every draw.
 */
#include "scenegraph/Thruster.h"

#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "scenegraph/NodeVisitor.h"
#include "scenegraph/TextureSlots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SceneGraph {

	const char *const Thruster::THRUSTER_TEXTURE = "textures/thruster.dds";
	const char *const Thruster::GLOW_TEXTURE = "textures/halo.dds";

	namespace {
		const Color DEFAULT_COLOR(178, 153, 255, 255);

		// Shared by every thruster of the process; made by the first thruster drawn.
		RefCountedPtr<Graphics::MeshObject> s_thrusterMesh;
		RefCountedPtr<Graphics::MeshObject> s_glowMesh;

		const Graphics::VertexAttribSet kMeshAttribs = Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::UV0;

		// Makes the triangles 0-1-2 and 2-3-0, so the corners must run around the edge of the
		// quad. Corners 0 and 1 get texture v = 1, corners 2 and 3 get v = 0.
		void AddQuad(Graphics::VertexList &list, const vector3f c[4], const vector3f &n)
		{
			list.Add(c[0], n, vector2f(0.0f, 1.0f));
			list.Add(c[1], n, vector2f(1.0f, 1.0f));
			list.Add(c[2], n, vector2f(1.0f, 0.0f));
			list.Add(c[2], n, vector2f(1.0f, 0.0f));
			list.Add(c[3], n, vector2f(0.0f, 0.0f));
			list.Add(c[0], n, vector2f(0.0f, 1.0f));
		}

		void BuildSharedMeshes(Graphics::Renderer *r)
		{
			Graphics::VertexList streak(kMeshAttribs, 24);
			vector3f corners[4] = { { 0.0f, -0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 1.0f }, { 0.0f, -0.5f, 1.0f } };
			vector3f normal(1.0f, 0.0f, 0.0f);
			// Four quads, at 0, 45, 90 and 135 degrees about z, form an eight-armed star because
			// each quad reaches to both sides of the axis. They take 4 × 6 = 24 vertices.
			const matrix4x4f rot = matrix4x4f::RotateZMatrix(float(M_PI) / 4.0f);
			for (int q = 0; q < 4; ++q) {
				AddQuad(streak, corners, normal);
				for (vector3f &c : corners)
					c = rot * c;
				normal = rot.ApplyRotationOnly(normal);
			}
			s_thrusterMesh.Reset(r->CreateMeshObjectFromArray(&streak, nullptr, Graphics::BufferUsage::STATIC));

			// Five squares of side 0.4 stacked from z = 0 to 0.4, 5 × 6 = 30 vertices, give the
			// halo some depth.
			Graphics::VertexList glow(kMeshAttribs, 30);
			for (int i = 0; i < 5; ++i) {
				const float z = 0.1f * float(i);
				const vector3f q[4] = { { -0.2f, -0.2f, z }, { -0.2f, 0.2f, z }, { 0.2f, 0.2f, z }, { 0.2f, -0.2f, z } };
				AddQuad(glow, q, vector3f(0.0f, 0.0f, 1.0f));
			}
			s_glowMesh.Reset(r->CreateMeshObjectFromArray(&glow, nullptr, Graphics::BufferUsage::STATIC));
		}

		Graphics::Texture *LoadTexture(Graphics::Renderer *r, const char *path)
		{
			return Graphics::TextureLoader(path, Graphics::LINEAR_CLAMP, true, false, false, true, false, Graphics::TEXTURE_2D, 1)
				.GetOrCreateTexture(r, "billboard");
		}
	} // namespace

	Thruster::Thruster(Graphics::Renderer *r, bool linear, const vector3f &pos, const vector3f &dir) :
		Node(r, NODE_TRANSPARENT), m_linearOnly(linear), m_dir(dir), m_pos(pos), m_color(DEFAULT_COLOR), m_glowFade(0.0f)
	{
		Graphics::MaterialDescriptor desc;
		desc.textures = 1;
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA_ONE;
		// The crossed quads are seen from either face, so neither may be culled.
		state.cullMode = Graphics::CullMode::NONE;
		state.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		state.depthTest = true;
		state.depthWrite = false;
		state.scissorTest = false;
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(kMeshAttribs);

		m_thrusterMaterial.Reset(r->CreateMaterial("thruster", desc, state, format));
		m_thrusterMaterial->SetTexture(TextureSlots::texture0, LoadTexture(r, THRUSTER_TEXTURE));
		m_thrusterMaterial->diffuse = DEFAULT_COLOR;

		m_glowMaterial.Reset(r->CreateMaterial("thruster", desc, state, format));
		m_glowMaterial->SetTexture(TextureSlots::texture0, LoadTexture(r, GLOW_TEXTURE));
		m_glowMaterial->diffuse = DEFAULT_COLOR;
	}

	// The materials are shared, not cloned; colour and fade belong to the copy, and its Render
	// writes them into the shared materials.
	Thruster::Thruster(const Thruster &source, NodeCopyCache *cache) :
		Node(source, cache),
		m_thrusterMaterial(source.m_thrusterMaterial),
		m_glowMaterial(source.m_glowMaterial),
		m_linearOnly(source.m_linearOnly),
		m_dir(source.m_dir),
		m_pos(source.m_pos),
		m_color(source.m_color),
		m_glowFade(source.m_glowFade)
	{
	}

	Node *Thruster::Clone(NodeCopyCache *) { return new Thruster(*this, nullptr); }

	void Thruster::Accept(NodeVisitor &v) { v.ApplyThruster(*this); }

	float Thruster::CalcPower(const RenderData &rd) const
	{
		const vector3f &A = rd.angthrust;
		// The exhaust pushes against its own direction: linthrust (0, 0, -1) with m_dir (0, 0, 1)
		// gives 1. Thrust the other way gives a negative power.
		float power = -rd.linthrust.Dot(m_dir);
		if (!m_linearOnly) {
			// The cross product is the axis this thruster turns about, and a positive product
			// means the demanded turn has the same sign. Position (1, 0, 0) and direction (0, 0,
			// 1) give c = (0, -1, 0); with A.y = -0.5, cy is 0.5 and the power rises to 0.5 if the
			// linear part is lower. Only the axis with the largest product can raise it.
			const vector3f c = m_pos.Cross(m_dir);
			const float cx = c.x * A.x, cy = c.y * A.y, cz = c.z * A.z;
			if (cx + cy + cz > 0.0f) {
				if (std::fabs(A.x) > power && cx > cz && cx > cy)
					power = std::fabs(A.x);
				else if (std::fabs(A.y) > power && cy > cx && cy > cz)
					power = std::fabs(A.y);
				else if (cx < cz && cy < cz && std::fabs(A.z) > power)
					power = std::fabs(A.z);
			}
		}
		return power;
	}

	float Thruster::CalcFlicker(double time) const
	{
		const float sum = m_pos.x + m_pos.y + m_pos.z;
		uint32_t s;
		// Copies the float's bits into an integer without breaking aliasing rules. The shifts and
		// multiplications then spread small differences in position into the low 16 bits used for
		// r.
		std::memcpy(&s, &sum, sizeof(s));
		s ^= s >> 16;
		s *= 569420461u;
		s ^= s >> 15;
		s *= 3545902487u;
		s ^= s >> 15;
		const float r = float(s & 0xFFFF) / 65535.0f;
		// r lies in [0, 1], so the rate factor runs from 0.75 to 1.25, that is from 26.25 to 43.75
		// per second. The time must not be negative: pow with exponent 1.1 has no real result for
		// a negative base.
		const float x = (r * 0.5f + 0.75f) * (float(time) * 35.0f);
		const double a = std::sin(std::pow(double(x), 1.1));
		return float(std::fabs(a * double(std::sin(x))));
	}

	void Thruster::Render(const matrix4x4f &trans, const RenderData *rd)
	{
		const float power = CalcPower(*rd);
		// Moves a fifth of the way to the power at each call: a steady power of 1 gives 0.2, 0.36,
		// 0.488. It runs before the early return, so the fade keeps tracking the demand while
		// nothing is drawn. The pace follows the number of draws, not the time.
		m_glowFade = power * 0.2f + m_glowFade * 0.8f;
		if (m_glowFade < 0.01f) return;

		const float flicker = CalcFlicker(rd->time);
		for (Graphics::Material *m : { m_thrusterMaterial.Get(), m_glowMaterial.Get() }) {
			m->emissive.a = uint8_t(int(flicker * 255.0f));
			// The thrust inputs have to keep the power within 1, as the byte holds no more than
			// 255.
			m->emissive.r = uint8_t(int(m_glowFade * 255.0f));
			m->diffuse = m_color;
		}

		// Looking along the exhaust shows the halo, looking from the side the streak.
		const vector3f v = trans * (-m_dir);
		const vector3f a(trans[2], trans[6], trans[10]);
		const float al = a.Length(), vl = v.Length();
		float k = (a.x / al) * (v.x / vl) + (a.y / al) * (v.y / vl) - (a.z / al) * (v.z / vl);
		// A degenerate view (the eye on the thruster) gives no number: show the streak then.
		k = k > 0.0f ? std::min(k, 1.0f) : 0.0f;
		// k = 0 gives f = 0 and shows only the streak, k = 1 gives 255 and only the halo, and k =
		// 0.6 gives about 51. The complement ~f is 255 - f. Both alphas are set after the loop
		// above because assigning m_color replaces them.
		const uint8_t f = uint8_t(int((1.0f - std::sqrt(1.0f - k * k)) * 255.0f));
		m_glowMaterial->diffuse.a = f;
		m_thrusterMaterial->diffuse.a = uint8_t(~f);

		if (!s_thrusterMesh || !s_glowMesh)
			BuildSharedMeshes(m_renderer);
		// The meshes lie at the origin along +z and m_pos is not applied here, so trans alone has
		// to place and turn them.
		m_renderer->SetTransform(trans);
		m_renderer->DrawMesh(s_thrusterMesh.Get(), m_thrusterMaterial.Get());
		m_renderer->DrawMesh(s_glowMesh.Get(), m_glowMaterial.Get());
	}

} // namespace SceneGraph
