#pragma once
// The OpenGL renderer's single gate to fixed-function state and bindings. Render states and
// vertex formats are cached under 64-bit keys; the cache mirrors what it last set (render state,
// program, textures per unit, uniform buffer ranges, render target, viewport, scissor) and each
// setter issues GL calls only for what changes.

#include "graphics/RenderStateDesc.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/ViewportExtents.h"
#include "graphics/opengl/UniformBuffer.h"

#include <cstdint>
#include <vector>

struct Color;

namespace Graphics {
	class RenderTarget;
}

namespace Graphics::OGL {

	class Program;
	class TextureGL;

	class RenderStateCache {
	public:
		struct RenderStateEntry {
			uint64_t key;
			RenderStateDesc desc;
		};
		struct VertexDescEntry {
			uint64_t key;
			VertexFormatDesc desc;
			uint32_t vao;
		};

		// The key of a render state: both lookup3 word hashes of its six fields.
		static uint64_t MakeRenderStateKey(const RenderStateDesc &desc);

		uint64_t CacheRenderState(const RenderStateDesc &desc);
		// The cached description; for an unknown key a warning and the current state.
		const RenderStateDesc &GetRenderState(uint64_t key) const;
		void SetRenderState(uint64_t key);
		// Applies the fields that differ from the mirror (all of them after a reset); the current
		// key is not changed.
		void ApplyRenderState(const RenderStateDesc &desc);

		uint64_t CacheVertexDesc(const VertexFormatDesc &desc);
		uint64_t CacheVertexDescFromAttribs(VertexAttribSet attribs);
		// 0 (with a warning) for an unknown key.
		uint32_t GetVertexArrayObject(uint64_t key) const;
		const VertexFormatDesc &GetVertexDesc(uint64_t key) const;

		void SetProgram(Program *program);
		// Forgets the current program without a GL call (the next SetProgram binds again).
		void ForgetProgram() { m_currentProgram = 0; }
		void SetTexture(uint32_t unit, TextureGL *texture);
		void SetBuffer(uint32_t binding, UniformBuffer *buffer, uint32_t offset, uint32_t size);
		void SetRenderTarget(Graphics::RenderTarget *target);
		void SetRenderTargetAndViewport(Graphics::RenderTarget *target, const ViewportExtents &viewport);
		void SetScissor(const ViewportExtents &scissor);
		void ClearBuffers(bool clearColor, bool clearDepth, const ::Color &color);
		// Blits and read-backs copy whole rectangles: the scissor of the last draw must not clip
		// them. Switches the scissor test off for the guard's lifetime when a draw left it on.
		class ScissorOff {
		public:
			explicit ScissorOff(const RenderStateCache &cache);
			~ScissorOff();
			ScissorOff(const ScissorOff &) = delete;
			ScissorOff &operator=(const ScissorOff &) = delete;

		private:
			bool m_wasOn;
		};
		// End of frame: textures and render target unbound, render state and program forgotten.
		void ResetState();
		// A render target going away must not stay mirrored as bound.
		void OnRenderTargetDestroyed(Graphics::RenderTarget *target);

		uint64_t GetCurrentRenderStateKey() const { return m_currentKey; }
		const RenderStateDesc &GetCurrentRenderState() const { return m_currentState; }
		uint32_t GetCurrentProgram() const { return m_currentProgram; }
		Graphics::RenderTarget *GetCurrentRenderTarget() const { return m_currentTarget; }
		const ViewportExtents &GetViewport() const { return m_viewport; }
		const ViewportExtents &GetScissor() const { return m_scissor; }
		size_t GetNumRenderStates() const { return m_renderStates.size(); }
		size_t GetNumVertexDescs() const { return m_vertexDescs.size(); }
		TextureGL *GetBoundTexture(uint32_t unit) const { return unit < m_textures.size() ? m_textures[unit] : nullptr; }
		UniformBufferBinding GetBoundBuffer(uint32_t binding) const { return binding < m_buffers.size() ? m_buffers[binding] : UniformBufferBinding {}; }

	private:
		std::vector<TextureGL *> m_textures;
		std::vector<UniformBufferBinding> m_buffers;
		uint64_t m_currentKey = 0;
		RenderStateDesc m_currentState;
		std::vector<RenderStateEntry> m_renderStates;
		std::vector<VertexDescEntry> m_vertexDescs;
		uint32_t m_currentProgram = 0;
		Graphics::RenderTarget *m_currentTarget = nullptr;
		ViewportExtents m_viewport;
		ViewportExtents m_scissor;
	};

} // namespace Graphics::OGL
