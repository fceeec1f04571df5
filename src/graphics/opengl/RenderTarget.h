#pragma once
// An off-screen GL framebuffer with a colour texture and a depth texture or renderbuffer,
// optionally multisampled. Attaching goes through the renderer's state cache, which is left
// with the render target it had before.

#include "core/RefCounted.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"

#include <cstdint>

namespace Graphics {
	class RendererOGL;
}

namespace Graphics::OGL {

	class RenderTarget : public Graphics::RenderTarget {
	public:
		enum BindTarget : uint32_t {
			BIND_READ = 1,
			BIND_DRAW = 2,
			BIND_BOTH = 3,
		};

		RenderTarget(RendererOGL *renderer, const RenderTargetDesc &desc);
		~RenderTarget() override;

		Texture *GetColorTexture() const override { return m_colorTexture.Get(); }
		Texture *GetDepthTexture() const override { return m_depthTexture.Get(); }
		void SetCubeFaceTexture(uint32_t face, Texture *texture) override;
		void SetColorTexture(Texture *texture) override;
		void SetDepthTexture(Texture *texture) override;

		void Bind(BindTarget which);
		void Unbind(BindTarget which);
		// Completeness of the framebuffer bound now (bind this target first).
		bool CheckStatus();
		// A 32-bit float depth renderbuffer with the target's sample count; bind first.
		void CreateDepthRenderbuffer();

		bool IsBound() const { return m_bound; }
		uint32_t GetFramebuffer() const { return m_fbo; }
		uint32_t GetDepthRenderbuffer() const { return m_depthRenderBuffer; }

	private:
		void Attach(uint32_t attachment, uint32_t textureTarget, Texture *texture, bool depth);

		RendererOGL *m_renderer;
		bool m_bound = false;
		uint32_t m_fbo = 0;
		uint32_t m_depthRenderBuffer = 0;
		RefCountedPtr<Texture> m_colorTexture;
		RefCountedPtr<Texture> m_depthTexture;
	};

	// "INCOMPLETE_ATTACHMENT" ... "Unknown reason".
	const char *GetFramebufferStatusName(uint32_t status);

} // namespace Graphics::OGL
