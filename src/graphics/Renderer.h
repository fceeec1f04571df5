#pragma once
// The renderer interface every drawing subsystem calls. Implemented by the OpenGL renderer and
// by the headless renderer that draws nothing (graphics/dummy/RendererDummy.h). Main thread
// only, except Stats::AddToStatCount.
//
// The base keeps the window size, the ambient colour and four lights, the statistics, the SDL
// window (owned) and the texture cache keyed by (cache type, file name). The cache functions do
// not lock: TextureLoader::GetOrCreateTexture holds the texture-cache lock around them.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "graphics/Light.h"
#include "graphics/Stats.h"
#include "graphics/Texture.h"
#include "graphics/ViewportExtents.h"

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>

struct SDL_Window;

namespace Graphics {

	class IndexBuffer;
	class Material;
	class MeshObject;
	class RenderTarget;
	class UniformBuffer;
	class VertexBuffer;
	class VertexList;
	struct MaterialDescriptor;
	struct RenderStateDesc;
	struct RenderTargetDesc;
	struct ScreendumpState;
	struct VertexFormatDesc;
	enum class BufferUsage : uint8_t;
	enum IndexBufferSize : uint8_t;
	enum RendererType : int32_t;

	class Renderer {
	public:
		static constexpr int kMaxLights = 4;

		Renderer(SDL_Window *window, int width, int height);
		virtual ~Renderer();
		Renderer(const Renderer &) = delete;
		Renderer &operator=(const Renderer &) = delete;

		virtual const char *GetName() const = 0;
		virtual RendererType GetRendererType() const = 0;
		// Driver and limits report ("opengl.txt"); the base writes nothing.
		virtual void WriteRendererInfo(std::ostream &out) const {}
		// Reports pending GPU errors naming the caller; the base does nothing.
		virtual void CheckRenderErrors(const char *func = nullptr, const int line = -1) const {}
		virtual bool GetCapabilityFlag() const = 0;
		// Re-reads the drawable size into the window width and height; the base does nothing.
		virtual void OnWindowResized() {}
		virtual int GetMaximumNumberAASamples() const = 0;
		// The widest and highest texture the renderer takes, in pixels; images beyond it are
		// refused where they are read. The base gives kDefaultMaxTextureSize.
		static constexpr int kDefaultMaxTextureSize = 8192;
		virtual int GetMaxTextureSize() const { return kDefaultMaxTextureSize; }
		virtual void SetVSyncEnabled(bool enabled) = 0;
		virtual bool GetNearFarRange(float &near_, float &far_) const = 0;

		virtual bool BeginFrame() = 0;
		virtual bool EndFrame() = 0;
		// Presents the frame (the OpenGL renderer then closes the statistics frame).
		virtual bool SwapBuffers() = 0;

		// Null is the window.
		virtual RenderTarget *GetRenderTarget() = 0;
		virtual bool SetRenderTarget(RenderTarget *target) = 0;
		virtual void CopyRenderTarget(RenderTarget *src, RenderTarget *dst, ViewportExtents srcExtents, ViewportExtents dstExtents, bool linearFilter = true) = 0;
		virtual void ResolveRenderTarget(RenderTarget *src, RenderTarget *dst, const ViewportExtents &extents) = 0;

		// The scissor rectangle; the scissor test is switched by the material's render state.
		virtual bool SetScissor(ViewportExtents scissor) = 0;
		virtual bool ClearScreen(const Color &color = Color::BLACK, bool depth = true) = 0;
		virtual bool ClearDepthBuffer() = 0;
		virtual bool SetViewport(ViewportExtents viewport) = 0;
		virtual ViewportExtents GetViewport() const = 0;

		// The model-view matrix of the following draws.
		virtual bool SetTransform(const matrix4x4f &m) = 0;
		virtual matrix4x4f GetTransform() const = 0;
		// Also sets the field-of-view globals (SetFov).
		virtual bool SetPerspectiveProjection(float fov, float aspect, float near_, float far_) = 0;
		virtual bool SetOrthographicProjection(float xmin, float xmax, float ymin, float ymax, float zmin, float zmax) = 0;
		virtual bool SetProjection(const matrix4x4f &m) = 0;
		virtual matrix4x4f GetProjection() const = 0;

		virtual bool SetWireFrameMode(bool enabled) = 0;
		// Intensity of the first min(count, number of lights) lights.
		virtual bool SetLightIntensity(unsigned int count, const float *intensities) = 0;
		// Keeps at most four lights; false when count is 0.
		virtual bool SetLights(unsigned int count, const Light *lights) = 0;
		virtual int GetNumLights() const { return 0; }
		virtual bool SetAmbientColor(const Color &c) = 0;

		// Executes the queued draws.
		virtual bool FlushCommandBuffers() = 0;

		// A CPU vertex list through a pooled dynamic buffer; false for an empty list.
		virtual bool DrawBuffer(const VertexList *list, Material *material) = 0;
		// False when count is 0.
		virtual bool DrawBufferDynamic(VertexBuffer *vb, int vbOffset, IndexBuffer *ib, int ibOffset, int count, Material *material) = 0;
		virtual bool DrawMesh(MeshObject *mesh, Material *material) = 0;
		// Up to four vertex buffers (per vertex and per instance).
		virtual void DrawMeshInstanced(VertexBuffer *const *vertexBuffers, uint32_t numBuffers, IndexBuffer *ib, Material *material, uint32_t numElements, uint32_t numInstances) = 0;

		// New objects start with a reference count of 0.
		virtual Material *CreateMaterial(const std::string &shader, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) = 0;
		// A copy with its bindings under another descriptor and state.
		virtual Material *CloneMaterial(const Material *material, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format) = 0;
		virtual Texture *CreateTexture(const TextureDescriptor &descriptor) = 0;
		virtual RenderTarget *CreateRenderTarget(const RenderTargetDesc &desc) = 0;
		virtual VertexBuffer *CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride) = 0;
		virtual IndexBuffer *CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize) = 0;
		virtual UniformBuffer *CreateUniformBuffer(uint32_t size, BufferUsage usage) = 0;
		// The mesh holds references to both buffers (the index buffer may be null).
		virtual MeshObject *CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib = nullptr) = 0;
		// A vertex buffer of the list's vertex count and layout, filled from the list, in a mesh.
		virtual MeshObject *CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage) = 0;

		virtual const RenderStateDesc &GetMaterialRenderState(const Material *material) = 0;

		virtual bool ReloadShaders() = 0;

		// Fills sd with the pixels of the active render target (between frames: of the one last
		// shown) and returns true; false, with sd empty, when there is no picture to be had (the
		// base never has one).
		virtual bool Screendump(ScreendumpState &sd) { return false; }

		// Hooks called by StateTicket.
		virtual void PushState() = 0;
		virtual void PopState() = 0;

		int GetWindowWidth() const { return m_width; }
		int GetWindowHeight() const { return m_height; }
		SDL_Window *GetSDLWindow() const { return m_window; }
		Stats &GetStats() { return m_stats; }

		const Color &GetAmbientColor() const { return m_ambient; }
		const Light &GetLight(int index) const { return m_lights[index]; }

		// Texture cache: each entry holds one reference.
		Texture *GetCachedTexture(const std::string &type, const std::string &name);
		// Replaces an existing entry for the key (releasing its reference).
		void AddCachedTexture(const std::string &type, const std::string &name, Texture *texture);
		void RemoveCachedTexture(const std::string &type, const std::string &name);
		void RemoveAllCachedTextures();
		size_t GetNumCachedTextures() const { return m_textureCache.size(); }
		template <typename F>
		void ForEachCachedTexture(F &&f) const
		{
			for (const auto &entry : m_textureCache)
				f(entry.second.Get());
		}
		// f(cache type, name, texture) for every entry, by (type, name).
		template <typename F>
		void ForEachCachedTextureEntry(F &&f) const
		{
			for (const auto &entry : m_textureCache)
				f(entry.first.first, entry.first.second, entry.second.Get());
		}

		// Saves the render target, viewport, projection and transform and restores them (after
		// PopState) when it goes out of scope.
		class StateTicket {
		public:
			explicit StateTicket(Renderer *r);
			virtual ~StateTicket();
			StateTicket(const StateTicket &) = delete;
			StateTicket &operator=(const StateTicket &) = delete;

		private:
			Renderer *m_renderer;
			RenderTarget *m_renderTarget;
			matrix4x4f m_projection;
			matrix4x4f m_modelView;
			ViewportExtents m_viewport;
		};

		// Saves the model-view transform and restores it when it goes out of scope.
		class MatrixTicket {
		public:
			explicit MatrixTicket(Renderer *r);
			virtual ~MatrixTicket();
			MatrixTicket(const MatrixTicket &) = delete;
			MatrixTicket &operator=(const MatrixTicket &) = delete;

		private:
			Renderer *m_renderer;
			matrix4x4f m_modelView;
		};

	protected:
		int m_width;
		int m_height;
		Color m_ambient = Color::BLACK;
		Light m_lights[kMaxLights];
		Stats m_stats;
		SDL_Window *m_window;

	private:
		using TextureCacheKey = std::pair<std::string, std::string>;
		std::map<TextureCacheKey, RefCountedPtr<Texture>> m_textureCache;
	};

} // namespace Graphics
