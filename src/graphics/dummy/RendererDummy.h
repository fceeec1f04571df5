/*
 * Answers renderer calls without drawing. State setters and draw calls mostly report success and
 * drop their arguments, so calling code runs its normal path, while the Create methods return real
 * CPU objects. The only state that changes is the current render target; the getters for
 * transform, projection, viewport and light count return fixed values whatever was set before.
 */
#pragma once
// The renderer that draws nothing (renderer type 0): no window, no graphics API. Its objects keep
// on the CPU what callers read back (material render states, texture descriptors, buffer
// contents), so headless tools and tests can use the whole renderer interface.

#include "graphics/Graphics.h"
#include "graphics/Renderer.h"

namespace Graphics {

	class RendererDummy : public Renderer {
	public:
		// Registers CreateRenderer at type 0 (RENDERER_DUMMY).
		static void RegisterRenderer();
		// RegisterRenderer passes this function's address as the factory, so its signature must
		// stay that of a renderer factory. The settings are not read.
		static Renderer *CreateRenderer(const Settings &settings);

		RendererDummy();

		const char *GetName() const override { return "Dummy"; }
		RendererType GetRendererType() const override { return RENDERER_DUMMY; }
		void WriteRendererInfo(std::ostream &) const override {}
		void CheckRenderErrors(const char *, const int) const override {}
		bool GetCapabilityFlag() const override { return false; }
		void OnWindowResized() override {}
		int GetMaximumNumberAASamples() const override { return 0; }
		void SetVSyncEnabled(bool) override {}
		bool GetNearFarRange(float &, float &) const override { return true; }

		// The frame calls hold no state, so their order is not checked and a missing EndFrame goes
		// unnoticed here.
		bool BeginFrame() override { return true; }
		bool EndFrame() override { return true; }
		bool SwapBuffers() override { return true; }

		RenderTarget *GetRenderTarget() override { return m_rt; }
		bool SetRenderTarget(RenderTarget *rt) override
		{
			// Only the pointer is kept and no reference is taken, so the caller must keep the
			// target alive while it is set. Null is stored like any other value.
			m_rt = rt;
			return true;
		}
		void CopyRenderTarget(RenderTarget *, RenderTarget *, ViewportExtents, ViewportExtents, bool) override {}
		void ResolveRenderTarget(RenderTarget *, RenderTarget *, const ViewportExtents &) override {}

		bool SetScissor(ViewportExtents) override { return true; }
		bool ClearScreen(const Color &, bool) override { return true; }
		bool ClearDepthBuffer() override { return true; }
		bool SetViewport(ViewportExtents) override { return true; }
		// The size is zero even after SetViewport, so code that divides by the width or height
		// must check it first.
		ViewportExtents GetViewport() const override { return ViewportExtents(0, 0, 0, 0); }

		bool SetTransform(const matrix4x4f &) override { return true; }
		// Identity even after SetTransform, so a matrix set here can't be read back.
		matrix4x4f GetTransform() const override { return m_identity; }
		bool SetPerspectiveProjection(float, float, float, float) override { return true; }
		bool SetOrthographicProjection(float, float, float, float, float, float) override { return true; }
		bool SetProjection(const matrix4x4f &) override { return true; }
		matrix4x4f GetProjection() const override { return m_identity; }

		bool SetWireFrameMode(bool) override { return true; }
		bool SetLightIntensity(unsigned int, const float *) override { return true; }
		bool SetLights(unsigned int, const Light *) override { return true; }
		// Fixed at 1: calling SetLights with three lights does not change it.
		int GetNumLights() const override { return 1; }
		bool SetAmbientColor(const Color &) override { return true; }

		bool FlushCommandBuffers() override { return true; }
		// The draw calls don't touch their pointers, so nulls pass, and a mistake such as a
		// material made for another vertex format does not show up here.
		bool DrawBuffer(const VertexList *, Material *) override { return true; }
		bool DrawBufferDynamic(VertexBuffer *, int, IndexBuffer *, int, int, Material *) override { return true; }
		bool DrawMesh(MeshObject *, Material *) override { return true; }
		void DrawMeshInstanced(VertexBuffer *const *, uint32_t, IndexBuffer *, Material *, uint32_t, uint32_t) override {}

		Material *CreateMaterial(const std::string &shader, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) override;
		Material *CloneMaterial(const Material *material, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) override;
		Texture *CreateTexture(const TextureDescriptor &descriptor) override;
		RenderTarget *CreateRenderTarget(const RenderTargetDesc &desc) override;
		VertexBuffer *CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride) override;
		IndexBuffer *CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) override;
		UniformBuffer *CreateUniformBuffer(uint32_t size, BufferUsage usage) override;
		MeshObject *CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib) override;
		MeshObject *CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage) override;

		const RenderStateDesc &GetMaterialRenderState(const Material *material) override;

		bool ReloadShaders() override { return true; }
		// False because there are no pixels to hand over; the argument is left as it was.
		bool Screendump(ScreendumpState &) override { return false; }
		// Saves nothing, so a render target set between PushState and PopState stays set
		// afterwards.
		void PushState() override {}
		void PopState() override {}

	private:
		// GetTransform and GetProjection both return copies of this one matrix.
		matrix4x4f m_identity = matrix4x4f::Identity();
		// Not owned; null until the first SetRenderTarget.
		RenderTarget *m_rt = nullptr;
	};

} // namespace Graphics
