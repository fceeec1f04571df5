#pragma once
// The renderer the scene-graph tests draw with: the renderer that draws nothing, with a
// 900-pixel-high window, recording every transform, draw and buffer it is asked for.

#include "support/TestData.h"
#include "graphics/IndexBuffer.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/VertexBuffer.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/TextureDummy.h"
#include "scenegraph/StaticGeometry.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace SceneTest {

	struct Draw {
		enum class Kind {
			Mesh,
			Instanced,
		} kind = Kind::Mesh;
		Graphics::MeshObject *mesh = nullptr; // Mesh
		Graphics::Material *material = nullptr;
		matrix4x4f transform; // the transform set before the draw
		uint32_t instances = 0; // Instanced
		uint32_t elements = 0; // Instanced
		std::vector<Graphics::VertexBuffer *> buffers; // Instanced
	};

	// Keeps the bytes of its last whole-texture upload of RGB or RGBA texels (rows without padding).
	class RecordingTexture : public Graphics::TextureDummy {
	public:
		using TextureDummy::TextureDummy;
		void Update(const void *data, const vector2f &size, Graphics::TextureFormat format, uint32_t) override
		{
			if (format != Graphics::RGB_888 && format != Graphics::RGBA_8888) return; // compressed: not kept
			const size_t bpp = format == Graphics::RGB_888 ? 3 : 4;
			const uint8_t *p = static_cast<const uint8_t *>(data);
			texels.assign(p, p + size_t(size.x) * size_t(size.y) * bpp);
		}
		std::vector<uint8_t> texels;
	};

	// Keeps the texture bound to each slot key.
	class RecordingMaterial : public Graphics::Dummy::Material {
	public:
		using Graphics::Dummy::Material::Material;
		bool SetTexture(size_t name, Graphics::Texture *tex) override
		{
			textures[name] = tex;
			return true;
		}
		std::map<size_t, Graphics::Texture *> textures;
	};

	class RecordingRenderer : public Graphics::RendererDummy {
	public:
		Graphics::Material *CreateMaterial(const std::string &, const Graphics::MaterialDescriptor &desc, const Graphics::RenderStateDesc &state, const Graphics::VertexFormatDesc &) override
		{
			return new RecordingMaterial(desc, state);
		}
		Graphics::Texture *CreateTexture(const Graphics::TextureDescriptor &d) override { return new RecordingTexture(d); }

		RecordingRenderer() { m_height = 900; }

		bool SetTransform(const matrix4x4f &m) override
		{
			m_transform = m;
			return true;
		}
		matrix4x4f GetTransform() const override { return m_transform; }
		bool SetWireFrameMode(bool enabled) override
		{
			wireframeCalls.push_back(enabled);
			return true;
		}
		bool DrawMesh(Graphics::MeshObject *mesh, Graphics::Material *material) override
		{
			Draw d;
			d.kind = Draw::Kind::Mesh;
			d.mesh = mesh;
			d.material = material;
			d.transform = m_transform;
			draws.push_back(d);
			return true;
		}
		void DrawMeshInstanced(Graphics::VertexBuffer *const *vbs, uint32_t n, Graphics::IndexBuffer *, Graphics::Material *material, uint32_t elements, uint32_t instances) override
		{
			Draw d;
			d.kind = Draw::Kind::Instanced;
			d.material = material;
			d.transform = m_transform;
			d.instances = instances;
			d.elements = elements;
			d.buffers.assign(vbs, vbs + n);
			draws.push_back(d);
		}
		Graphics::VertexBuffer *CreateVertexBuffer(Graphics::BufferUsage usage, uint32_t count, uint32_t stride) override
		{
			Graphics::VertexBuffer *vb = RendererDummy::CreateVertexBuffer(usage, count, stride);
			vertexBuffers.push_back(vb);
			return vb;
		}

		void SetWindowHeight(int h) { m_height = h; }

		std::vector<Draw> draws;
		std::vector<bool> wireframeCalls;
		std::vector<Graphics::VertexBuffer *> vertexBuffers; // every one created, in order

	private:
		matrix4x4f m_transform = matrix4x4f::Identity();
	};

	// A static geometry node with one mesh of `triangles` triangles drawn with `material`.
	inline SceneGraph::StaticGeometry *MakeGeometry(Graphics::Renderer *r, Graphics::Material *material, const std::string &name = "", uint32_t triangles = 1)
	{
		auto *g = new SceneGraph::StaticGeometry(r);
		g->SetName(name);
		const Graphics::VertexAttribSet attribs = Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL | Graphics::VertexAttrib::UV0;
		Graphics::VertexBuffer *vb = r->CreateVertexBuffer(Graphics::BufferUsage::STATIC, 3, 32);
		Graphics::IndexBuffer *ib = r->CreateIndexBuffer(3 * triangles, Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT);
		g->AddMesh(attribs, vb, ib, material);
		return g;
	}

	inline Graphics::Material *MakeMaterial(Graphics::Renderer *r, bool patterned = false)
	{
		Graphics::MaterialDescriptor desc;
		desc.colorMap = patterned;
		return r->CreateMaterial("multi", desc, Graphics::RenderStateDesc(), Graphics::VertexFormatDesc::FromAttribSet(0xB));
	}

	// The game data union for one test: a temporary folder in front of the checkout's data.
	using GameData = GraphicsTest::GameData;

	// Equal cell by cell within a tolerance.
	inline bool Near(const matrix4x4f &a, const matrix4x4f &b, float eps = 1e-5f)
	{
		for (int i = 0; i < 16; ++i)
			if (std::abs(a[i] - b[i]) > eps) return false;
		return true;
	}

} // namespace SceneTest
