/*
 * Accepts the material calls without keeping any shader value: only the descriptor and the render
 * state survive, the latter for RendererDummy::GetMaterialRenderState.
 */
#pragma once
// A material of the renderer that draws nothing: keeps the render state it was made with.

#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"

namespace Graphics::Dummy {

	class Material : public Graphics::Material {
	public:
		// m_descriptor comes from the base class, so it is assigned in the body and not in the
		// initializer list.
		Material(const MaterialDescriptor &descriptor, const RenderStateDesc &state) :
			m_renderState(state) { m_descriptor = descriptor; }

		bool IsProgramLoaded() const override { return false; }
		bool SetTexture(size_t, Texture *) override { return true; }
		// The data is dropped and false returned; GridSphere::Draw, for one, ignores the result
		// and goes on to draw.
		bool SetBufferData(size_t, void *, size_t) override { return false; }
		bool SetBuffer(size_t, UniformBuffer *, BufferRange) override { return false; }
		bool SetPushConstant(size_t, int) override { return false; }
		bool SetPushConstant(size_t, float) override { return false; }
		bool SetPushConstant(size_t, vector3f) override { return false; }
		bool SetPushConstant(size_t, const Color4f &) override { return false; }
		bool SetPushConstant(size_t, Color) override { return false; }
		bool SetPushConstant(size_t, const matrix3x3f &) override { return false; }
		bool SetPushConstant(size_t, const matrix4x4f &) override { return false; }

		const RenderStateDesc &GetRenderState() const { return m_renderState; }

	private:
		// A copy, so the caller's description may go away after construction.
		RenderStateDesc m_renderState;
	};

} // namespace Graphics::Dummy
