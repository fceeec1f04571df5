#pragma once
// The OpenGL 3.2 core renderer (renderer type 1) on an SDL window. Every draw, clear, viewport,
// scissor and blit request is recorded into the command list and runs at FlushCommandBuffers;
// the application draws into a render target that SwapBuffers copies into the window. Depth is
// reversed: the near plane maps to 1, the far plane to 0, and depth clears to 0.

#include "graphics/Graphics.h"
#include "graphics/Renderer.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/opengl/CommandList.h"
#include "graphics/opengl/UniformBuffer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Graphics {

	namespace OGL {
		class IndexBuffer;
		class MeshObject;
		class RenderStateCache;
		class Shader;
		class UniformLinearBuffer;
		class VertexBuffer;
	} // namespace OGL

	// The window and context for settings, and the renderer on them; start-up failures end the
	// program. The create function of renderer type 1.
	Renderer *CreateWindowAndContext(const Settings &settings);

	class RendererOGL final : public Renderer {
	public:
		static constexpr uint32_t kDrawUniformBufferSize = 1048576;
		static constexpr uint32_t kDynamicBufferBytes = 1048576;

		// Registers CreateWindowAndContext as renderer type 1.
		static void RegisterRenderer();

		// Takes ownership of the context (an SDL_GLContext).
		RendererOGL(SDL_Window *window, const Settings &settings, void *glContext);
		~RendererOGL() override;

		const char *GetName() const override { return "OpenGL 3.2, with extensions, renderer"; }
		RendererType GetRendererType() const override { return RENDERER_OPENGL; }
		void WriteRendererInfo(std::ostream &out) const override;
		void CheckRenderErrors(const char *func = nullptr, const int line = -1) const override;
		bool GetCapabilityFlag() const override { return true; }
		void OnWindowResized() override;
		int GetMaximumNumberAASamples() const override;
		int GetMaxTextureSize() const override;
		void SetVSyncEnabled(bool enabled) override;
		bool GetNearFarRange(float &near_, float &far_) const override;

		bool BeginFrame() override;
		bool EndFrame() override;
		bool SwapBuffers() override;

		RenderTarget *GetRenderTarget() override { return m_activeRenderTarget; }
		bool SetRenderTarget(RenderTarget *target) override;
		void CopyRenderTarget(RenderTarget *src, RenderTarget *dst, ViewportExtents srcExtents, ViewportExtents dstExtents, bool linearFilter = true) override;
		void ResolveRenderTarget(RenderTarget *src, RenderTarget *dst, const ViewportExtents &extents) override;

		bool SetScissor(ViewportExtents scissor) override;
		bool ClearScreen(const Color &color = Color::BLACK, bool depth = true) override;
		bool ClearDepthBuffer() override;
		bool SetViewport(ViewportExtents viewport) override;
		ViewportExtents GetViewport() const override { return m_viewport; }

		bool SetTransform(const matrix4x4f &m) override;
		matrix4x4f GetTransform() const override { return m_modelViewMat; }
		bool SetPerspectiveProjection(float fov, float aspect, float near_, float far_) override;
		bool SetOrthographicProjection(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax) override;
		bool SetProjection(const matrix4x4f &m) override;
		matrix4x4f GetProjection() const override { return m_projectionMat; }

		bool SetWireFrameMode(bool enabled) override;
		bool SetLightIntensity(unsigned int count, const float *intensities) override;
		bool SetLights(unsigned int count, const Light *lights) override;
		int GetNumLights() const override { return int(m_numLights); }
		bool SetAmbientColor(const Color &c) override;

		bool FlushCommandBuffers() override;

		bool DrawBuffer(const VertexList *list, Material *material) override;
		bool DrawBufferDynamic(VertexBuffer *vb, int vbOffset, IndexBuffer *ib, int ibOffset, int count, Material *material) override;
		bool DrawMesh(MeshObject *mesh, Material *material) override;
		void DrawMeshInstanced(VertexBuffer *const *vertexBuffers, uint32_t numBuffers, IndexBuffer *ib, Material *material, uint32_t numElements, uint32_t numInstances) override;

		Material *CreateMaterial(const std::string &shader, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) override;
		Material *CloneMaterial(const Material *material, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) override;
		Texture *CreateTexture(const TextureDescriptor &descriptor) override;
		RenderTarget *CreateRenderTarget(const RenderTargetDesc &desc) override;
		VertexBuffer *CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride) override;
		IndexBuffer *CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) override;
		UniformBuffer *CreateUniformBuffer(uint32_t size, BufferUsage usage) override;
		MeshObject *CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib = nullptr) override;
		MeshObject *CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage) override;

		const RenderStateDesc &GetMaterialRenderState(const Material *material) override;
		bool ReloadShaders() override;
		// The pixels of the render target being drawn, or else of the one last shown.
		bool Screendump(ScreendumpState &sd) override;

		void PushState() override {}
		void PopState() override {}

		// Used by the command list, materials and render targets.
		OGL::RenderStateCache *GetStateCache() { return m_renderStateCache.get(); }
		OGL::CommandList *GetCommandList() { return m_drawCommandList.get(); }
		// The first draw uniform buffer with room for size bytes; a new one (at least 1 MiB) when
		// none has.
		OGL::UniformLinearBuffer *GetDrawUniformBuffer(uint32_t size);
		const OGL::UniformBufferBinding &GetLightsBlock() const { return m_lightsBlock; }
		size_t GetNumDrawUniformBuffers() const { return m_drawUniformBuffers.size(); }
		size_t GetNumDynamicDrawBuffers() const { return m_dynamicDrawBuffers.size(); }
		OGL::VertexBuffer *GetDynamicDrawBuffer(size_t i) const;
		size_t GetNumShaders() const { return m_shaders.size(); }
		void OnRenderTargetDestroyed(RenderTarget *target);

		void DrawMeshInternal(OGL::MeshObject *mesh, uint32_t primitive);
		void DrawMesh2Internal(OGL::VertexBuffer *const *buffers, uint32_t count, OGL::IndexBuffer *ib, uint32_t elements, uint32_t instances, uint32_t vao, uint32_t primitive);
		void DrawMeshDynamicInternal(OGL::VertexBuffer *buffer, OGL::BufferRange32 vertexRange, OGL::IndexBuffer *ib, OGL::BufferRange32 indexRange, uint32_t vao, uint32_t primitive);

		// The projection matrices (column-major, reversed depth).
		static matrix4x4f MakePerspective(float fovDegrees, float aspect, float near_, float far_);
		static matrix4x4f MakeOrthographic(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax);
		// The statistics counter a draw of n vertices of a primitive adds to, and by how much.
		static void AddPrimitiveCount(Stats &stats, uint32_t primitive, uint32_t n);

	private:
		struct DynamicDrawBuffer {
			VertexAttribSet attribs = 0;
			VertexFormatDesc format;
			uint32_t uploaded = 0;
			RefCountedPtr<OGL::VertexBuffer> buffer;
		};

		void UploadDynamicDrawBuffers();

		uint32_t m_numLights = 0;
		uint32_t m_numDirLights = 0;
		float m_minZNear = 0.001f;
		float m_maxZFar = 1.0e8f;
		bool m_useCompressedTextures = false;
		bool m_useAnisotropicFiltering = false;
		std::vector<std::pair<std::string, std::unique_ptr<OGL::Shader>>> m_shaders;
		std::vector<std::unique_ptr<OGL::UniformLinearBuffer>> m_drawUniformBuffers;
		std::unique_ptr<OGL::RenderStateCache> m_renderStateCache;
		OGL::UniformBufferBinding m_lightsBlock;
		RenderTarget *m_activeRenderTarget = nullptr;
		// The target SwapBuffers last showed, for Screendump between frames.
		RenderTarget *m_presentedRenderTarget = nullptr;
		std::unique_ptr<OGL::CommandList> m_drawCommandList;
		matrix4x4f m_modelViewMat = matrix4x4f::Identity();
		matrix4x4f m_projectionMat = matrix4x4f::Identity();
		ViewportExtents m_viewport;
		std::vector<DynamicDrawBuffer> m_dynamicDrawBuffers;
		void *m_glContext;
	};

} // namespace Graphics
