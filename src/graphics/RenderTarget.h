#pragma once
// An off-screen drawing surface with a colour texture and a depth attachment.

#include <cstdint>

namespace Graphics {

	class Texture;

	struct RenderTargetDesc {
		RenderTargetDesc() = default;
		RenderTargetDesc(uint16_t w, uint16_t h, uint32_t colorFormat_, uint32_t depthFormat_, bool allowDepthTexture_, uint16_t samples = 0) :
			width(w), height(h), colorFormat(colorFormat_), depthFormat(depthFormat_), allowDepthTexture(allowDepthTexture_), numSamples(samples) {}

		uint16_t width = 0;
		uint16_t height = 0;
		uint32_t colorFormat = 0; // a TextureFormat; 0 = no colour texture
		uint32_t depthFormat = 0; // 0 = no depth attachment
		bool allowDepthTexture = false; // depth as a texture that can be sampled, else a renderbuffer
		uint16_t numSamples = 0; // 0 = single-sampled
	};

	class RenderTarget {
	public:
		virtual ~RenderTarget() {}
		virtual Texture *GetColorTexture() const = 0;
		virtual Texture *GetDepthTexture() const = 0;
		virtual void SetCubeFaceTexture(uint32_t face, Texture *texture) = 0;
		virtual void SetColorTexture(Texture *texture) = 0;
		virtual void SetDepthTexture(Texture *texture) = 0;

		const RenderTargetDesc &GetDesc() const { return m_desc; }

	protected:
		explicit RenderTarget(const RenderTargetDesc &desc) :
			m_desc(desc) {}

		RenderTargetDesc m_desc;
	};

} // namespace Graphics
