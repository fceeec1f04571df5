/*
 * Builds an inward-facing cube and its material once, then shows one of the numbered sky textures
 * on it. Construction runs Init, which makes the mesh and material and counts the available cube
 * maps; LoadCubeMap then picks a texture and binds it to that material. Until LoadCubeMap has run
 * there is no texture, so Draw does nothing. Depth is neither tested nor written, so the sky has
 * to be drawn before whatever should appear in front of it.
 */
#include "galaxy/background/Skybox.h"

#include "core/FormatString.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"

namespace Background {

	namespace {
		constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
		const char *const DEFAULT_CUBEMAP = "textures/skybox/skybox.dds";

		// The renderer's texture cache keeps every cube map loaded for the rest of the run.
		Graphics::Texture *LoadCube(Graphics::Renderer *r, const std::string &name)
		{
			Graphics::TextureLoader loader(name, Graphics::LINEAR_CLAMP, true, true, false, true, false, Graphics::TEXTURE_CUBE_MAP, 1);
			return loader.GetOrCreateTexture(r, "cube");
		}
	} // namespace

	Skybox::Skybox(Graphics::Renderer *renderer) :
		Element(renderer)
	{
		Init();
	}

	Skybox::~Skybox() = default;

	void Skybox::Init()
	{
		// Twelve triangles wound so that their front faces look inwards, at the viewer.
		static const int faces[6][4][3] = {
			{ { 1, -1, -1 }, { 1, -1, 1 }, { 1, 1, 1 }, { 1, 1, -1 } },
			{ { -1, -1, 1 }, { -1, -1, -1 }, { -1, 1, -1 }, { -1, 1, 1 } },
			{ { -1, 1, -1 }, { 1, 1, -1 }, { 1, 1, 1 }, { -1, 1, 1 } },
			{ { -1, -1, 1 }, { 1, -1, 1 }, { 1, -1, -1 }, { -1, -1, -1 } },
			{ { 1, -1, 1 }, { -1, -1, 1 }, { -1, 1, 1 }, { 1, 1, 1 } },
			{ { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 } },
		};
		static const vector2f uvs[4] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.0f, 1.0f } };
		// 36 vertices: 6 faces of 2 triangles with 3 corners, no index buffer.
		Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0, 36);
		for (const auto &face : faces) {
			vector3f c[4];
			for (int i = 0; i < 4; ++i)
				c[i] = vector3f(float(face[i][0]), float(face[i][1]), float(face[i][2])) * 1000.0f;
			const int order[2][3] = { { 0, 1, 2 }, { 0, 2, 3 } };
			for (const auto &tri : order) {
				int idx[3] = { tri[0], tri[1], tri[2] };
				// The sum of the corners points away from the cube's centre, so a positive dot
				// product means an outward normal, and swapping two corners turns it round. For
				// the first triangle the unscaled normal is (-4, 0, 0) and the corner sum (3, -1,
				// 1); the product of -12 leaves the order alone.
				const vector3f n = (c[idx[1]] - c[idx[0]]).Cross(c[idx[2]] - c[idx[0]]);
				if (n.Dot(c[idx[0]] + c[idx[1]] + c[idx[2]]) > 0.0f) std::swap(idx[1], idx[2]);
				// Position and UV share the corner index k, so a swapped winding still gives each
				// corner its own UV.
				for (int k : idx)
					list.Add(c[k], uvs[k]);
			}
		}
		const Graphics::VertexFormatDesc format = Graphics::VertexFormatDesc::FromAttribSet(list.GetAttributeSet());
		m_mesh.reset(m_renderer->CreateMeshObjectFromArray(&list, nullptr, Graphics::BufferUsage::STATIC));

		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::SOLID;
		rsd.cullMode = Graphics::CullMode::BACK;
		rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		rsd.depthTest = false;
		rsd.depthWrite = false;
		m_material.Reset(m_renderer->CreateMaterial("skybox", Graphics::MaterialDescriptor(), rsd, format));
		m_material->diffuse = Color(204, 204, 204, 255);
		m_material->emissive = Color(255, 255, 255, 255);

		// Cube maps are "ub0.dds" to "ub<n-1>.dds"; any other name beginning with "ub" counts too.
		m_numCubemaps = 0;
		for (FileSystem::FileEnumerator e(FileSystem::gameDataFiles, "textures/skybox", FileSystem::FileEnumerator::IncludeDirectories);
			 !e.Finished(); e.Next()) {
			const std::string name = e.Current().GetName();
			if (name.size() > 1 && name.compare(0, 2, "ub") == 0) ++m_numCubemaps;
		}
	}

	void Skybox::LoadCubeMap(Random &rand)
	{
		std::string name = DEFAULT_CUBEMAP;
		if (m_numCubemaps > 0) {
			// The count serves directly as the range of indices, so the files must be numbered
			// from 0 without gaps. With 5 cube maps a draw of 12 gives 12 % 5 = 2, "ub2.dds". With
			// none, rand is left untouched.
			const int i = int(rand.Int32() % uint32_t(m_numCubemaps));
			const FormatArgT<int> arg("", i);
			const FormatArg *args[] = { &arg };
			name = FormatString("textures/skybox/ub%0{d}.dds", 1, args);
		}
		m_cubemap.Reset(LoadCube(m_renderer, name));
		if (m_material) m_material->SetTexture(kTexture0, m_cubemap.Get());
	}

	void Skybox::Draw()
	{
		if (m_cubemap && m_mesh) m_renderer->DrawMesh(m_mesh.get(), m_material.Get());
	}

} // namespace Background
