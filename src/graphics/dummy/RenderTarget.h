#pragma once
// A render target of the renderer that draws nothing: keeps its description and textures.

#include "core/RefCounted.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"

namespace Graphics::Dummy {

	class RenderTarget : public Graphics::RenderTarget {
	public:
		explicit RenderTarget(const RenderTargetDesc &desc) :
			Graphics::RenderTarget(desc) {}

		Texture *GetColorTexture() const override { return m_colorTexture.Get(); }
		Texture *GetDepthTexture() const override { return m_depthTexture.Get(); }
		void SetCubeFaceTexture(uint32_t, Texture *t) override { m_colorTexture.Reset(t); }
		void SetColorTexture(Texture *t) override { m_colorTexture.Reset(t); }
		void SetDepthTexture(Texture *t) override { m_depthTexture.Reset(t); }

	private:
		RefCountedPtr<Texture> m_colorTexture;
		RefCountedPtr<Texture> m_depthTexture;
	};

} // namespace Graphics::Dummy
