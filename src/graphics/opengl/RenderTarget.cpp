/*
 * Owns a GL framebuffer and holds counted references to the textures attached to it. Construction
 * only reserves the name; the setters attach images afterwards through Attach, which makes this
 * target current in the state cache for the duration. Bind and Unbind talk to GL directly without
 * updating the cache, so ordinary switching belongs in RenderStateCache::SetRenderTarget.
 */
#include "graphics/opengl/RenderTarget.h"

#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RendererOGL.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	namespace {
		GLenum FramebufferTargets(RenderTarget::BindTarget which)
		{
			switch (which) {
			case RenderTarget::BIND_READ: return GL_READ_FRAMEBUFFER;
			case RenderTarget::BIND_DRAW: return GL_DRAW_FRAMEBUFFER;
			default: return GL_FRAMEBUFFER;
			}
		}
	} // namespace

	const char *GetFramebufferStatusName(uint32_t status)
	{
		switch (status) {
		case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "INCOMPLETE_ATTACHMENT";
		case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "INCOMPLETE_MISSING_ATTACHMENT";
		case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "INCOMPLETE_DRAW_BUFFER";
		case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "INCOMPLETE_READ_BUFFER";
		case GL_FRAMEBUFFER_UNSUPPORTED: return "FRAMEBUFFER_UNSUPPORTED";
		// GL_FRAMEBUFFER_COMPLETE also ends up here, so the name is useful only after a failed
		// check.
		default: return "Unknown reason";
		}
	}

	RenderTarget::RenderTarget(RendererOGL *renderer, const RenderTargetDesc &desc) :
		Graphics::RenderTarget(desc),
		m_renderer(renderer)
	{
		glGenFramebuffers(1, &m_fbo);
	}

	RenderTarget::~RenderTarget()
	{
		// Neither the state cache nor the renderer may keep pointing at a target that is gone.
		if (m_renderer) m_renderer->OnRenderTargetDestroyed(this);
		glDeleteFramebuffers(1, &m_fbo);
		if (m_depthRenderBuffer) glDeleteRenderbuffers(1, &m_depthRenderBuffer);
		m_depthTexture.Reset();
		m_colorTexture.Reset();
	}

	void RenderTarget::Bind(BindTarget which)
	{
		glBindFramebuffer(FramebufferTargets(which), m_fbo);
		m_bound = true;
	}

	void RenderTarget::Unbind(BindTarget which)
	{
		// Framebuffer 0 is the default one, normally the window.
		glBindFramebuffer(FramebufferTargets(which), 0);
		m_bound = false;
	}

	bool RenderTarget::CheckStatus()
	{
		return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
	}

	void RenderTarget::CreateDepthRenderbuffer()
	{
		glGenRenderbuffers(1, &m_depthRenderBuffer);
		glBindRenderbuffer(GL_RENDERBUFFER, m_depthRenderBuffer);
		// A sample count of 0 gives ordinary single-sampled storage. For a complete framebuffer
		// the count must agree with that of the colour texture.
		glRenderbufferStorageMultisample(GL_RENDERBUFFER, m_desc.numSamples, GL_DEPTH_COMPONENT32F, m_desc.width, m_desc.height);
		glBindRenderbuffer(GL_RENDERBUFFER, 0);
		glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depthRenderBuffer);
	}

	void RenderTarget::Attach(uint32_t attachment, uint32_t textureTarget, Texture *texture, bool depth)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		Graphics::RenderTarget *previous = cache->GetCurrentRenderTarget();
		cache->SetRenderTarget(this);
		// Acts on the framebuffer bound now, hence the switch above. A null texture passes name 0,
		// which detaches the image; the last argument selects mip level 0.
		glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, textureTarget, texture ? texture->GetTextureID() : 0, 0);
		if (depth)
			m_depthTexture.Reset(texture);
		else
			m_colorTexture.Reset(texture);
		// A null previous target puts framebuffer 0 back, and if this target was already current
		// neither switch issues a GL call.
		cache->SetRenderTarget(previous);
	}

	void RenderTarget::SetColorTexture(Texture *texture)
	{
		Attach(GL_COLOR_ATTACHMENT0, m_desc.numSamples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, texture, false);
	}

	void RenderTarget::SetCubeFaceTexture(uint32_t face, Texture *texture)
	{
		// The six face targets are consecutive in the order +X, -X, +Y, -Y, +Z, -Z, so face must
		// be 0 to 5; face 2 selects +Y.
		Attach(GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, texture, false);
	}

	void RenderTarget::SetDepthTexture(Texture *texture)
	{
		// The request is dropped silently when the description does not allow a depth texture.
		if (!m_desc.allowDepthTexture) return;
		Attach(GL_DEPTH_ATTACHMENT, m_desc.numSamples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, texture, true);
	}

} // namespace Graphics::OGL
