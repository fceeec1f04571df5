#pragma once
// The two ways a gas giant gets its full-size cube texture, and the records that travel with
// them. A SingleTextureFaceJob computes one cube face on a worker thread by evaluating the body's
// colour fractal at every texel; a gas giant starts six. A SingleGPUGenJob renders all six faces
// on the main thread instead, drawing a GenFaceQuad whose shader computes the colours from noise
// textures and a colour ramp into each face. Both hand their result back through GasGiant's static
// hand-over operations, which find the gas giant again by its body path, so a result for a gas
// giant that is gone is simply freed.

#include "core/Job.h"
#include "core/RefCounted.h"
#include "core/vector2.h"
#include "core/vector3.h"
#include "galaxy/SystemPath.h"
#include "terrain/GasGiantCorners.h"

#include <cstdint>
#include <memory>

class Terrain;

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
	class Texture;
} // namespace Graphics

namespace GasGiantJobs {

	// The six texture faces as indices into GasGiant::s_cubeCorners (p1 is 0): face i of this
	// table is face i of every gas giant's cube texture.
	inline constexpr int kPatchFaceCorners[6][4] = {
		{ 4, 0, 3, 7 }, // p5 p1 p4 p8
		{ 1, 5, 6, 2 }, // p2 p6 p7 p3
		{ 1, 0, 4, 5 }, // p2 p1 p5 p6
		{ 6, 7, 3, 2 }, // p7 p8 p4 p3
		{ 5, 4, 7, 6 }, // p6 p5 p8 p7
		{ 0, 1, 2, 3 }, // p1 p2 p3 p4
	};

	inline constexpr vector3d s_patchFaces[6][4] = {
#define KX_FACE(f)                                                                                                                                                 \
	{                                                                                                                                                              \
		kCubeCorners[kPatchFaceCorners[f][0]], kCubeCorners[kPatchFaceCorners[f][1]], kCubeCorners[kPatchFaceCorners[f][2]], kCubeCorners[kPatchFaceCorners[f][3]] \
	}
		KX_FACE(0), KX_FACE(1), KX_FACE(2), KX_FACE(3), KX_FACE(4), KX_FACE(5)
#undef KX_FACE
	};

	inline const vector3d &GetPatchFaces(int face, int corner) { return s_patchFaces[face][corner]; }

	// The texel rule: the n × n RGBA texels of the face with these corners, row-major, from the
	// terrain's colour at each grid point of step 1 / (n - 1): each channel × 255 truncated to an
	// integer, its low eight bits kept; alpha 255. Any thread; nothing for n below 1.
	void FillFace(const Terrain &terrain, const vector3d *corners, int n, uint8_t *texels);

	struct STextureFaceRequest {
		STextureFaceRequest(const vector3d *corners, const SystemPath &path, int face, int edge, const RefCountedPtr<Terrain> &terrain);
		// Fills the texels (worker thread); nothing when edge is 0 or less.
		void OnRun();

		std::unique_ptr<uint8_t[]> texels; // edge² RGBA texels, opaque black until OnRun
		const vector3d *corners;
		SystemPath path;
		int32_t face;
		int32_t edge;
		RefCountedPtr<Terrain> terrain;
	};

	struct STextureFaceResult {
		int32_t face = 0;
		std::unique_ptr<uint8_t[]> texels;
		int32_t edge = 0;
	};

	// A quad over a face of edge w × h texels with the "gen_gas_giant_colour" material, whose
	// texture coordinates are in texels. kind: the ramp (GasGiantType) in the low 16 bits, the
	// octave count in the high 16 bits.
	class GenFaceQuad {
	public:
		GenFaceQuad(Graphics::Renderer *renderer, const vector2f &size, int32_t kind);
		virtual ~GenFaceQuad();
		GenFaceQuad(const GenFaceQuad &) = delete;
		GenFaceQuad &operator=(const GenFaceQuad &) = delete;

		virtual void Draw(Graphics::Renderer *renderer);

		Graphics::Material *GetMaterial() const { return m_material.Get(); }
		Graphics::MeshObject *GetMesh() const { return m_mesh.Get(); }
		Graphics::Renderer *GetRenderer() const { return m_renderer; }
		// The ramp image of a kind; null for a kind outside 0..5.
		static const char *GetRampFile(int gasGiantType);

	private:
		Graphics::Renderer *m_renderer;
		RefCountedPtr<Graphics::Material> m_material;
		RefCountedPtr<Graphics::MeshObject> m_mesh;
	};

	// The 80-byte uniform block the quad's material gets for each face.
	struct GenColorData {
		float v0[4];
		float v1[4];
		float v2[4];
		float v3[3];
		float frequency; // of the terrain's third fractal definition
		float invEdge; // 1 / edge: a texel's share of the face
		float hueAdjust;
		float padding[2];
	};
	static_assert(sizeof(GenColorData) == 80);
	GenColorData MakeGenColorData(int face, double frequency, int edge, float hueAdjust);

	struct SGPUGenRequest {
		SGPUGenRequest(const SystemPath &path, int edge, const RefCountedPtr<Terrain> &terrain, float hueAdjust, std::unique_ptr<GenFaceQuad> quad,
			const RefCountedPtr<Graphics::Texture> &texture);
		~SGPUGenRequest();

		RefCountedPtr<Graphics::Texture> texture; // the cube texture to render into
		SystemPath path;
		int32_t edge;
		RefCountedPtr<Terrain> terrain;
		float hueAdjust;
		std::unique_ptr<GenFaceQuad> quad;
	};

	struct SGPUGenResult {
		RefCountedPtr<Graphics::Texture> texture;
		int32_t edge = 0;
	};

	class SingleTextureFaceJob : public Job {
	public:
		explicit SingleTextureFaceJob(std::unique_ptr<STextureFaceRequest> request);
		~SingleTextureFaceJob() override;

		void OnRun() override; // worker thread
		void OnFinish() override; // main thread: hands the result to the gas giant of the path
		void OnCancel() override {}

	private:
		std::unique_ptr<STextureFaceRequest> m_request;
		std::unique_ptr<STextureFaceResult> m_result;
	};

	class SingleGPUGenJob : public Job {
	public:
		explicit SingleGPUGenJob(std::unique_ptr<SGPUGenRequest> request);
		~SingleGPUGenJob() override;

		void OnRun() override; // main thread: draws the six faces
		void OnFinish() override;
		void OnCancel() override {}

	private:
		std::unique_ptr<SGPUGenRequest> m_request;
		std::unique_ptr<SGPUGenResult> m_result;
	};

} // namespace GasGiantJobs
