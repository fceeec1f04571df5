// The OpenGL 3.2 renderer: creating materials, textures, render targets and buffers; shaders and
// screen dumps.

#include "graphics/opengl/RendererOGL.h"

#include "core/Log.h"
#include "graphics/Light.h"
#include "graphics/MaterialDescriptor.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Surface.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/CheckErrors.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"

#include <GL/glew.h>
#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace Graphics {

	// ---- creating materials, textures, targets and buffers

	Material *RendererOGL::CreateMaterial(const std::string &shaderName, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format)
	{
		// A lit material takes its light count from the renderer, whatever the descriptor says.
		// The descriptor is const, so the change goes into a copy; an unlit one keeps the count it
		// came with.
		MaterialDescriptor desc = descriptor;
		if (desc.lighting) desc.lightCount = m_numDirLights;
		// The format key first finds the vertex array object and is then stored in the material
		// next to the render state key and the array itself.
		const uint64_t formatKey = m_renderStateCache->CacheVertexDesc(format);
		const uint32_t vao = m_renderStateCache->GetVertexArrayObject(formatKey);
		glBindVertexArray(vao);
		auto material = std::make_unique<OGL::Material>(this, desc);
		material->SetStateKeys(m_renderStateCache->CacheRenderState(state), formatKey, vao);

		OGL::Shader *shader = nullptr;
		// Shaders are shared by name: a second material with the same shader name gets the same
		// Shader object, so the name must identify the shader fully. m_shaders owns the objects
		// and materials are handed a plain pointer.
		for (auto &entry : m_shaders)
			if (entry.first == shaderName) {
				shader = entry.second.get();
				break;
			}
		if (!shader) {
			// The vertex array is unbound while the shader is built and bound again afterwards, so
			// both paths reach SetShader with the same array bound.
			glBindVertexArray(0);
			auto created = std::make_unique<OGL::Shader>(shaderName);
			// Taken before the unique_ptr is moved away. The Shader itself stays where it is on
			// the heap, so this pointer remains valid after the move and when m_shaders grows.
			shader = created.get();
			Log::Info("Created shader {} (address={})\n", shaderName, static_cast<const void *>(shader));
			OGL::CheckErrors("CreateMaterial", 1115);
			m_shaders.emplace_back(shaderName, std::move(created));
			glBindVertexArray(vao);
		}
		material->SetShader(shader);
		OGL::CheckErrors("CreateMaterial", 1121);
		glBindVertexArray(0);
		// Ownership passes to the caller here. Until then the unique_ptr frees the material if
		// creating the shader throws.
		return material.release();
	}

	// Takes the shader straight from the source instead of looking it up by name, and uses the
	// descriptor as given, light count included. CopyTo runs last, once the new material has its
	// state keys and shader. The source must be a non-null OGL::Material, as the cast is
	// unchecked.
	Material *RendererOGL::CloneMaterial(const Material *source, const MaterialDescriptor &descriptor, const RenderStateDesc &state, const VertexFormatDesc &format)
	{
		const auto *src = static_cast<const OGL::Material *>(source);
		const uint64_t formatKey = m_renderStateCache->CacheVertexDesc(format);
		const uint32_t vao = m_renderStateCache->GetVertexArrayObject(formatKey);
		glBindVertexArray(vao);
		auto *material = new OGL::Material(this, descriptor);
		material->SetStateKeys(m_renderStateCache->CacheRenderState(state), formatKey, vao);
		material->SetShader(src->GetShader());
		src->CopyTo(material);
		OGL::CheckErrors("CloneMaterial", 1150);
		glBindVertexArray(0);
		return material;
	}

	Texture *RendererOGL::CreateTexture(const TextureDescriptor &descriptor)
	{
		// The two renderer settings are only permissions: TextureGL combines each with the
		// matching flag of the descriptor. The final 0 asks for an ordinary texture without
		// multisampling.
		return new OGL::TextureGL(descriptor, m_useCompressedTextures, m_useAnisotropicFiltering, 0);
	}

	RenderTarget *RendererOGL::CreateRenderTarget(const RenderTargetDesc &desc)
	{
		auto *rt = new OGL::RenderTarget(this, desc);
		OGL::CheckErrors("CreateRenderTarget", 1179);
		// The new target has to be current before the status query below, because
		// glCheckFramebufferStatus reports on whatever framebuffer is bound.
		m_renderStateCache->SetRenderTarget(rt);
		const vector3f size(desc.width, desc.height, 0.0f);
		const vector2f texSize(desc.width, desc.height);
		// A format of 0 means that the target goes without this attachment.
		if (desc.colorFormat != 0) {
			const TextureDescriptor td(TextureFormat(desc.colorFormat), size, texSize, LINEAR_CLAMP, false, false, false, 0, TEXTURE_2D);
			// Colour and depth textures get the same sample count, since GL treats a framebuffer
			// with differing counts as incomplete.
			rt->SetColorTexture(new OGL::TextureGL(td, false, false, desc.numSamples));
			OGL::CheckErrors("CreateRenderTarget", 1194);
		}
		if (desc.depthFormat != 0) {
			if (desc.allowDepthTexture) {
				// A depth texture is DEPTH_FLOAT whatever value depthFormat holds; that value only
				// decides whether there is depth at all.
				const TextureDescriptor td(DEPTH_FLOAT, size, texSize, LINEAR_CLAMP, false, false, false, 0, TEXTURE_2D);
				rt->SetDepthTexture(new OGL::TextureGL(td, false, false, desc.numSamples));
				OGL::CheckErrors("CreateRenderTarget", 1209);
			} else {
				rt->CreateDepthRenderbuffer();
			}
		}
		OGL::CheckErrors("CreateRenderTarget", 1215);
		// Only targets with both colour and depth are checked. An incomplete one is logged and
		// still returned, so callers can't take a non-null result as proof of success.
		if (desc.colorFormat != 0 && desc.depthFormat != 0 && !rt->CheckStatus()) {
			Log::Error("Unable to create complete render target. (Error: {})\n"
					   "Does your graphics driver support multisample anti-aliasing?\n"
					   "If this issue persists, try setting AntiAliasingMode=0 in your config file.\n",
				OGL::GetFramebufferStatusName(glCheckFramebufferStatus(GL_FRAMEBUFFER)));
		}
		// Goes back to the renderer's active target, so creating a target in the middle of a frame
		// doesn't redirect later drawing.
		m_renderStateCache->SetRenderTarget(m_activeRenderTarget);
		return rt;
	}

	VertexBuffer *RendererOGL::CreateVertexBuffer(BufferUsage usage, uint32_t numVertices, uint32_t stride)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::VertexBuffer(usage, numVertices, stride);
	}

	IndexBuffer *RendererOGL::CreateIndexBuffer(uint32_t size, BufferUsage usage, IndexBufferSize elementSize)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::IndexBuffer(size, usage, elementSize);
	}

	UniformBuffer *RendererOGL::CreateUniformBuffer(uint32_t size, BufferUsage usage)
	{
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::UniformBuffer(size, usage);
	}

	MeshObject *RendererOGL::CreateMeshObject(const VertexFormatDesc &format, VertexBuffer *vb, IndexBuffer *ib)
	{
		// Mesh objects count as buffers too, so CreateMeshObjectFromArray raises this statistic by
		// two: one for its vertex buffer and one here.
		m_stats.AddToStatCount(Stats::STAT_BUFFERS_CREATED, 1);
		return new OGL::MeshObject(format, static_cast<OGL::VertexBuffer *>(vb), static_cast<OGL::IndexBuffer *>(ib));
	}

	MeshObject *RendererOGL::CreateMeshObjectFromArray(const VertexList *list, IndexBuffer *ib, BufferUsage usage)
	{
		const VertexFormatDesc format = VertexFormatDesc::FromAttribSet(list->GetAttributeSet());
		// The whole list goes into a single vertex buffer, so the stride of binding 0 must cover
		// all attributes of a vertex.
		VertexBuffer *vb = CreateVertexBuffer(usage, list->GetNumVerts(), format.bindings[0].stride);
		list->WriteToBuffer(vb);
		return CreateMeshObject(format, vb, ib);
	}

	const RenderStateDesc &RendererOGL::GetMaterialRenderState(const Material *material)
	{
		return m_renderStateCache->GetRenderState(static_cast<const OGL::Material *>(material)->GetRenderStateKey());
	}

	// ---- shaders and screen dumps

	bool RendererOGL::ReloadShaders()
	{
		// No program is left current in the cache while the shaders are rebuilt.
		m_renderStateCache->SetProgram(nullptr);
		Log::Info("Reloading {} shaders...\n", m_shaders.size());
		Log::Info("Note: runtime shader reloading does not reload uniform assignments. Restart the program when making major changes.\n");
		// Shaders are reloaded in place, so the pointers that materials hold stay valid.
		for (auto &entry : m_shaders)
			entry.second->Reload();
		Log::Info("Done.\n");
		return true;
	}

	bool RendererOGL::Screendump(ScreendumpState &sd)
	{
		// Commands still queued must run first, or their drawing would be absent from the picture.
		FlushCommandBuffers();
		// Reads the active target, else the one last presented. If both are null, the window's
		// back buffer is read at the window's size.
		auto *source = static_cast<OGL::RenderTarget *>(m_activeRenderTarget ? m_activeRenderTarget : m_presentedRenderTarget);
		int width = 0, height = 0;
		if (source) {
			width = source->GetDesc().width;
			height = source->GetDesc().height;
		} else {
			SDL_GetWindowSize(m_window, &width, &height);
		}
		if (width <= 0 || height <= 0) {
			sd = ScreendumpState();
			return false;
		}
		// Errors left by earlier calls are reported here, so that only the read's own count below.
		OGL::CheckErrors("Screendump", __LINE__);
		sd.width = width;
		sd.height = height;
		sd.bpp = 3;
		sd.stride = width * 3;
		// The cast makes the product a size_t. As int, 30000 x 30000 x 3 = 2,700,000,000 would
		// overflow.
		sd.pixels.reset(new uint8_t[size_t(width) * height * 3]);

		// The framebuffer calls below go to GL directly, past the cache. The cache is therefore
		// set to no target first, and framebuffer 0 is bound again before the previous target
		// returns.
		RenderTarget *previous = m_renderStateCache->GetCurrentRenderTarget();
		m_renderStateCache->SetRenderTarget(nullptr);
		GLuint resolveFbo = 0, resolveColor = 0;
		// A scissor rectangle would clip the blit below and leave part of the picture unwritten.
		const OGL::RenderStateCache::ScissorOff noScissor(*m_renderStateCache);
		if (source) {
			// The target may be multisampled: resolve it into a plain framebuffer to read from.
			glGenFramebuffers(1, &resolveFbo);
			glGenRenderbuffers(1, &resolveColor);
			glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
			glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
			glBindRenderbuffer(GL_RENDERBUFFER, 0);
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
			glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColor);
			glBindFramebuffer(GL_READ_FRAMEBUFFER, source->GetFramebuffer());
			// Both rectangles have the same size, as GL demands when the source is multisampled.
			glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
			glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo);
		} else {
			glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
			glReadBuffer(GL_BACK);
		}
		// Rows must be packed without padding to match sd.stride. With GL's default alignment of
		// 4, a width of 101 would take 304 bytes a row instead of 303 and overrun the pixel array.
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		// GL delivers the bottom row first, so the picture is stored upside down for readers that
		// expect the top row first.
		glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, sd.pixels.get());
		glFinish();
		glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
		if (source) {
			glDeleteFramebuffers(1, &resolveFbo);
			glDeleteRenderbuffers(1, &resolveColor);
		}
		// Done before the error check, so the previous target also comes back when the read fails.
		m_renderStateCache->SetRenderTarget(previous);
		// A failed read leaves the pixels undefined: no picture rather than a wrong one.
		const GLenum error = glGetError();
		if (error != GL_NO_ERROR) {
			Log::Warning("Screendump: the frame could not be read (GL error 0x{:x})\n", unsigned(error));
			OGL::CheckErrors("Screendump", __LINE__); // any further errors
			sd = ScreendumpState();
			return false;
		}
		return true;
	}

} // namespace Graphics
