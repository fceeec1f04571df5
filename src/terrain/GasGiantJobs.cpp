/*
 * Fills the six faces of a gas giant's cube texture in one of two ways. On the CPU, a
 * SingleTextureFaceJob samples the terrain colour texel by texel into a byte buffer for one face;
 * on the GPU, one SingleGPUGenJob draws a GenFaceQuad into each cube face in turn. Both jobs do
 * their work in OnRun and keep it as a result, which OnFinish passes to GasGiant together with the
 * body path. The path stands in for a pointer to the gas giant, which may be gone by then.
 */
#include "terrain/GasGiantJobs.h"

#include "graphics/Material.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"
#include "terrain/GasGiant.h"
#include "terrain/GasPatch.h"
#include "terrain/Terrain.h"

#include <cmath>
#include <cstring>

namespace GasGiantJobs {

	namespace {
		constexpr uint64_t kGenColorDataName = Graphics::OGL::HashName("GenColorData");
		constexpr uint64_t kPermTextureName = Graphics::OGL::HashName("permTexture");
		constexpr uint64_t kGradTextureName = Graphics::OGL::HashName("gradTexture");
		constexpr uint64_t kRampTextureName = Graphics::OGL::HashName("rampTexture");

		// channel × 255 truncated toward zero, low eight bits. A colour no integer holds (NaN, or
		// far outside [0, 1]) gives 0 instead of an undefined conversion.
		uint8_t ChannelByte(double c)
		{
			const double v = c * 255.0;
			if (!(v > -2147483648.0 && v < 2147483648.0))
				return 0;
			// Out-of-range colours wrap rather than clamp: 1.0 gives 255 and 0.5 gives 127, but
			// 1.01 gives 257, which is stored as 1.
			return uint8_t(uint32_t(int32_t(v)) & 0xFF);
		}

		Graphics::Texture *LoadNearest(Graphics::Renderer *renderer, const char *file, const char *cacheType)
		{
			return Graphics::TextureLoader(file, Graphics::NEAREST_REPEAT, false, false, false, false, false, Graphics::TEXTURE_2D, 1)
				.GetOrCreateTexture(renderer, cacheType);
		}
	} // namespace

	// The caller supplies four corners and room for n * n * 4 bytes. The step divides by n - 1, so
	// the last column and row reach the far edge: with n = 5 the step is 0.25 and x = 4 lands on
	// 1.
	void FillFace(const Terrain &terrain, const vector3d *corners, int n, uint8_t *texels)
	{
		if (n < 1)
			return;
		// A face of one texel has no step; its only texel lies at c0.
		const double step = n > 1 ? 1.0 / double(n - 1) : 0.0;
		for (int y = 0; y < n; ++y) {
			for (int x = 0; x < n; ++x) {
				const vector3d d = GasGridPoint(corners[0], corners[1], corners[2], corners[3], x, y, step);
				// On a sphere without relief the direction from the centre is also the surface
				// normal, so d is passed twice with height 0.
				const vector3d colour = terrain.GetColor(d, 0.0, d);
				// Rows are packed without padding, four bytes a texel: with n = 64, x = 3 and y =
				// 2 the offset is (2 * 64 + 3) * 4 = 524.
				uint8_t *t = texels + (size_t(y) * size_t(n) + size_t(x)) * 4;
				t[0] = ChannelByte(colour.x);
				t[1] = ChannelByte(colour.y);
				t[2] = ChannelByte(colour.z);
				t[3] = 255;
			}
		}
	}

	// ---- CPU faces

	STextureFaceRequest::STextureFaceRequest(const vector3d *corners_, const SystemPath &path_, int face_, int edge_, const RefCountedPtr<Terrain> &terrain_) :
		corners(corners_),
		path(path_),
		face(face_),
		edge(edge_),
		terrain(terrain_)
	{
		// A zero or negative edge gives an empty buffer, and OnRun then returns early. Otherwise
		// the face starts out opaque black.
		const size_t count = edge > 0 ? size_t(edge) * size_t(edge) : 0;
		texels.reset(new uint8_t[count * 4]);
		for (size_t i = 0; i < count; ++i) {
			texels[i * 4 + 0] = 0;
			texels[i * 4 + 1] = 0;
			texels[i * 4 + 2] = 0;
			texels[i * 4 + 3] = 255;
		}
	}

	void STextureFaceRequest::OnRun()
	{
		if (edge <= 0)
			return;
		FillFace(*terrain, corners, edge, texels.get());
	}

	SingleTextureFaceJob::SingleTextureFaceJob(std::unique_ptr<STextureFaceRequest> request) :
		m_request(std::move(request))
	{
	}

	SingleTextureFaceJob::~SingleTextureFaceJob() = default;

	void SingleTextureFaceJob::OnRun()
	{
		m_request->OnRun();
		m_result = std::make_unique<STextureFaceResult>();
		m_result->face = m_request->face;
		// The buffer moves out of the request, so OnRun can do its work only once per job. The
		// path stays behind for OnFinish.
		m_result->texels = std::move(m_request->texels);
		m_result->edge = m_request->edge;
	}

	void SingleTextureFaceJob::OnFinish()
	{
		// No result exists unless OnRun has completed, and then nothing is handed over.
		if (m_result)
			GasGiant::OnAddTextureFaceResult(m_request->path, std::move(m_result));
	}

	// ---- GPU faces

	const char *GenFaceQuad::GetRampFile(int gasGiantType)
	{
		// The order must match GasGiant::GasGiantType, whose values index this table.
		static const char *const kRamps[] = {
			"textures/gasgiants/jupiterramp.png",
			"textures/gasgiants/saturnramp.png",
			"textures/gasgiants/saturn2ramp.png",
			"textures/gasgiants/neptuneramp.png",
			"textures/gasgiants/neptune2ramp.png",
			"textures/gasgiants/uranusramp.png",
		};
		return gasGiantType >= 0 && gasGiantType < 6 ? kRamps[gasGiantType] : nullptr;
	}

	// The kind packs two values: the low 16 bits choose the ramp, the high 16 bits go into the
	// material's quality flags. A kind of 0x00010003 loads the Neptune ramp and adds 0x00010000 to
	// the quality. With an unknown ramp number no ramp texture is set.
	GenFaceQuad::GenFaceQuad(Graphics::Renderer *renderer, const vector2f &size, int32_t kind) :
		m_renderer(renderer)
	{
		const float w = size.x;
		const float h = size.y;
		Graphics::VertexList list(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::UV0, 4);
		// The four corners are in triangle-strip order; reordering them can turn the winding and
		// lose the quad to back-face culling. Texture coordinates run up to w and h, not 1, and v
		// runs against y.
		list.Add(vector3f(0.0f, 0.0f, 0.0f), vector2f(0.0f, h));
		list.Add(vector3f(0.0f, h, 0.0f), vector2f(0.0f, 0.0f));
		list.Add(vector3f(w, 0.0f, 0.0f), vector2f(w, h));
		list.Add(vector3f(w, h, 0.0f), vector2f(w, 0.0f));
		m_mesh.Reset(renderer->CreateMeshObjectFromArray(&list, nullptr, Graphics::BufferUsage::STATIC));

		Graphics::MaterialDescriptor desc;
		desc.textures = 3;
		desc.quality = Graphics::HAS_OCTAVES | (uint32_t(kind) & 0xFFFF0000u);
		Graphics::RenderStateDesc state;
		state.blendMode = Graphics::BlendMode::ALPHA;
		state.cullMode = Graphics::CullMode::BACK;
		state.primitiveType = Graphics::PrimitiveType::TRIANGLE_STRIP;
		state.depthTest = false;
		state.depthWrite = false;
		state.scissorTest = false;
		// The mesh has to exist by now, since the material is created for its vertex format.
		m_material.Reset(renderer->CreateMaterial("gen_gas_giant_colour", desc, state, m_mesh->GetFormat()));

		m_material->SetTexture(kPermTextureName, LoadNearest(renderer, "textures/permTexture.png", "noise"));
		m_material->SetTexture(kGradTextureName, LoadNearest(renderer, "textures/gradTexture.png", "noise"));
		if (const char *ramp = GetRampFile(kind & 0xFFFF))
			m_material->SetTexture(kRampTextureName, LoadNearest(renderer, ramp, "gasgiant"));
	}

	GenFaceQuad::~GenFaceQuad()
	{
		m_mesh.Reset();
		m_material.Reset();
	}

	void GenFaceQuad::Draw(Graphics::Renderer *renderer)
	{
		renderer->DrawMesh(m_mesh.Get(), m_material.Get());
	}

	GenColorData MakeGenColorData(int face, double frequency, int edge, float hueAdjust)
	{
		GenColorData data;
		// The whole struct is uploaded as raw bytes, so whatever is not assigned below must still
		// hold a defined value.
		std::memset(&data, 0, sizeof(data));
		const vector3d *c = s_patchFaces[face];
		float *const dst[4] = { data.v0, data.v1, data.v2, data.v3 };
		for (int i = 0; i < 4; ++i) {
			dst[i][0] = float(c[i].x);
			dst[i][1] = float(c[i].y);
			dst[i][2] = float(c[i].z);
		}
		data.frequency = float(frequency);
		// The edge must not be 0; an edge of 512 gives 0.001953125.
		data.invEdge = 1.0f / float(edge);
		data.hueAdjust = hueAdjust;
		return data;
	}

	SGPUGenRequest::SGPUGenRequest(const SystemPath &path_, int edge_, const RefCountedPtr<Terrain> &terrain_, float hueAdjust_,
		std::unique_ptr<GenFaceQuad> quad_, const RefCountedPtr<Graphics::Texture> &texture_) :
		texture(texture_),
		path(path_),
		edge(edge_),
		terrain(terrain_),
		hueAdjust(hueAdjust_),
		quad(std::move(quad_))
	{
	}

	SGPUGenRequest::~SGPUGenRequest()
	{
		quad.reset();
		terrain.Reset();
		texture.Reset();
	}

	SingleGPUGenJob::SingleGPUGenJob(std::unique_ptr<SGPUGenRequest> request) :
		m_request(std::move(request))
	{
	}

	SingleGPUGenJob::~SingleGPUGenJob()
	{
		m_result.reset();
		m_request.reset();
	}

	void SingleGPUGenJob::OnRun()
	{
		Graphics::Renderer *renderer = m_request->quad->GetRenderer();
		const int e = m_request->edge;
		{
			// The ticket's scope encloses all the state changes below, so they end with this
			// block.
			Graphics::Renderer::StateTicket ticket(renderer);
			// One unit is one texel with y pointing down, so a quad of size e by e covers the face
			// exactly.
			renderer->SetOrthographicProjection(0.0f, float(e), float(e), 0.0f, -1.0f, 1.0f);
			renderer->SetTransform(matrix4x4f::Identity());
			renderer->SetRenderTarget(GasGiant::GetRenderTarget());
			const double frequency = m_request->terrain->GetFractalDef(2).frequency;
			for (int face = 0; face < 6; ++face) {
				// The face must be attached before the clear and the draw, which act on whatever
				// the shared render target holds.
				GasGiant::SetRenderTargetCubemap(face, m_request->texture.Get());
				renderer->SetViewport(Graphics::ViewportExtents(0, 0, e, e));
				renderer->ClearScreen(Color(0, 0, 0, 255), true);
				GenColorData data = MakeGenColorData(face, frequency, e, m_request->hueAdjust);
				m_request->quad->GetMaterial()->SetBufferData(kGenColorDataName, &data, sizeof(data));
				m_request->quad->Draw(renderer);
				// All six faces reuse one material and one render target, so each draw is
				// submitted before the next pass changes them.
				renderer->FlushCommandBuffers();
			}
			m_result = std::make_unique<SGPUGenResult>();
			// The result takes its own reference, so the texture outlives the request once it is
			// delivered.
			m_result->texture = m_request->texture;
			m_result->edge = e;
		}
	}

	void SingleGPUGenJob::OnFinish()
	{
		if (m_result)
			GasGiant::OnAddGPUGenResult(m_request->path, std::move(m_result));
	}

} // namespace GasGiantJobs
