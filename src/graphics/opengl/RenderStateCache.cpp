/*
 * Filters GL state changes through a mirror of what was last set. Callers register a render state
 * or vertex format once, keep the returned key and later set or look up by it. Setters compare
 * with the mirror first, so GL state changed elsewhere must be put back or the mirror no longer
 * matches. Render state key 0 stands for an unknown GL state and forces the next ApplyRenderState
 * to send every field; ResetState brings that about at the end of a frame.
 */
#include "graphics/opengl/RenderStateCache.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/Lookup3.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/TextureGL.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	uint64_t RenderStateCache::MakeRenderStateKey(const RenderStateDesc &desc)
	{
		// Each field is widened to a 32-bit word so that no padding bytes enter the hash. With b =
		// 1 and c = 2 the key is 0x0000000100000002.
		const uint32_t words[6] = {
			uint32_t(desc.blendMode), uint32_t(desc.cullMode), uint32_t(desc.primitiveType),
			desc.depthTest ? 1u : 0u, desc.depthWrite ? 1u : 0u, desc.scissorTest ? 1u : 0u
		};
		uint32_t c = 0, b = 0;
		lookup3_words2(words, 6, &c, &b);
		return (uint64_t(b) << 32) | c;
	}

	uint64_t RenderStateCache::CacheRenderState(const RenderStateDesc &desc)
	{
		const uint64_t key = MakeRenderStateKey(desc);
		for (const RenderStateEntry &e : m_renderStates)
			if (e.key == key) return key;
		m_renderStates.push_back({ key, desc });
		return key;
	}

	// The reference points into m_renderStates or at m_currentState, so it must not be held across
	// a later CacheRenderState or state change.
	const RenderStateDesc &RenderStateCache::GetRenderState(uint64_t key) const
	{
		for (const RenderStateEntry &e : m_renderStates)
			if (e.key == key) return e.desc;
		Log::Warning("Attempt to get render state for unknown hash {}! Returning current state.", key);
		return m_currentState;
	}

	void RenderStateCache::SetRenderState(uint64_t key)
	{
		if (key == m_currentKey) return;
		const RenderStateDesc desc = GetRenderState(key);
		ApplyRenderState(desc);
		// Stored after the apply, because ApplyRenderState reads the old key to see whether
		// everything must be sent.
		m_currentKey = key;
	}

	void RenderStateCache::ApplyRenderState(const RenderStateDesc &d)
	{
		const bool all = m_currentKey == 0;
		const RenderStateDesc &c = m_currentState;
		if (all || d.blendMode != c.blendMode) {
			switch (d.blendMode) {
			case BlendMode::SOLID:
				glDisable(GL_BLEND);
				glBlendFunc(GL_ONE, GL_ZERO);
				break;
			case BlendMode::ADDITIVE:
				glEnable(GL_BLEND);
				glBlendFunc(GL_ONE, GL_ONE);
				break;
			case BlendMode::ALPHA:
				glEnable(GL_BLEND);
				glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
				break;
			case BlendMode::ALPHA_ONE:
				glEnable(GL_BLEND);
				glBlendFunc(GL_SRC_ALPHA, GL_ONE);
				break;
			case BlendMode::PREMULTIPLIED:
				glEnable(GL_BLEND);
				// The source colour already carries its alpha, so only the destination is scaled:
				// at alpha 0.25 the result is source plus 0.75 of the destination.
				glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
				break;
			case BlendMode::SET_ALPHA:
				glEnable(GL_BLEND);
				// Leaves the stored colour untouched (zero times source plus one times
				// destination) and writes alpha without using the old alpha.
				glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ZERO);
				break;
			case BlendMode::DEST_ALPHA:
				glEnable(GL_BLEND);
				glBlendFunc(GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA);
				break;
			default: break; // unknown modes leave blending as it is
			}
		}
		if (all || d.cullMode != c.cullMode) {
			if (d.cullMode == CullMode::BACK) {
				glEnable(GL_CULL_FACE);
				glCullFace(GL_BACK);
			} else if (d.cullMode == CullMode::FRONT) {
				glEnable(GL_CULL_FACE);
				glCullFace(GL_FRONT);
			} else {
				glDisable(GL_CULL_FACE);
			}
		}
		if (all || d.depthTest != c.depthTest) {
			if (d.depthTest)
				glEnable(GL_DEPTH_TEST);
			else
				glDisable(GL_DEPTH_TEST);
		}
		if (all || d.depthWrite != c.depthWrite) glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
		if (all || d.scissorTest != c.scissorTest) {
			if (d.scissorTest)
				glEnable(GL_SCISSOR_TEST);
			else
				glDisable(GL_SCISSOR_TEST);
		}
		// Must come last, since c refers to m_currentState and the comparisons above need the old
		// values.
		m_currentState = d;
	}

	uint64_t RenderStateCache::CacheVertexDesc(const VertexFormatDesc &desc)
	{
		const uint64_t key = desc.GetHash();
		for (const VertexDescEntry &e : m_vertexDescs)
			if (e.key == key) return key;
		// One vertex-array object is built per distinct key. Building it leaves vertex array 0
		// bound.
		m_vertexDescs.push_back({ key, desc, BuildVAOFromDesc(desc) });
		return key;
	}

	uint64_t RenderStateCache::CacheVertexDescFromAttribs(VertexAttribSet attribs)
	{
		return CacheVertexDesc(VertexFormatDesc::FromAttribSet(attribs));
	}

	uint32_t RenderStateCache::GetVertexArrayObject(uint64_t key) const
	{
		for (const VertexDescEntry &e : m_vertexDescs)
			if (e.key == key) return e.vao;
		Log::Warning("Attempt to set VertexDescState for unknown hash {}!", key);
		return 0;
	}

	const VertexFormatDesc &RenderStateCache::GetVertexDesc(uint64_t key) const
	{
		// Static, so that the reference returned for an unknown key stays valid.
		static const VertexFormatDesc empty;
		for (const VertexDescEntry &e : m_vertexDescs)
			if (e.key == key) return e.desc;
		Log::Warning("Attempt to set VertexDescState for unknown hash {}!", key);
		return empty;
	}

	void RenderStateCache::SetProgram(Program *program)
	{
		// Comparing GL names rather than pointers lets a reloaded Program, same object but new
		// name, be bound again.
		const uint32_t name = program ? program->GetProgramName() : 0;
		if (name == m_currentProgram) return;
		m_currentProgram = name;
		glUseProgram(name);
	}

	void RenderStateCache::SetTexture(uint32_t unit, TextureGL *texture)
	{
		// Grows on demand: unit 3 on an empty list gives four entries, the first three null.
		if (unit >= m_textures.size()) m_textures.resize(unit + 1, nullptr);
		TextureGL *old = m_textures[unit];
		if (old == texture) return;
		glActiveTexture(GL_TEXTURE0 + unit);
		// A texture unit has a separate binding per target, so a new texture replaces the old one
		// only if their targets match. The old texture is dereferenced here and must still exist.
		if (old && (!texture || texture->GetTarget() != old->GetTarget())) old->Unbind();
		if (texture) texture->Bind();
		m_textures[unit] = texture;
	}

	void RenderStateCache::SetBuffer(uint32_t binding, UniformBuffer *buffer, uint32_t offset, uint32_t size)
	{
		if (binding >= m_buffers.size()) m_buffers.resize(binding + 1);
		const UniformBufferBinding next { buffer, offset, size };
		if (m_buffers[binding] == next) return;
		if (buffer) buffer->BindRange(binding, offset, size);
		m_buffers[binding] = next;
	}

	void RenderStateCache::SetRenderTarget(Graphics::RenderTarget *target)
	{
		if (target == m_currentTarget) return;
		// Unbinding binds framebuffer 0, so it has to happen before the new target is bound.
		if (m_currentTarget) static_cast<OGL::RenderTarget *>(m_currentTarget)->Unbind(OGL::RenderTarget::BIND_BOTH);
		if (target) static_cast<OGL::RenderTarget *>(target)->Bind(OGL::RenderTarget::BIND_BOTH);
		m_currentTarget = target;
	}

	void RenderStateCache::SetRenderTargetAndViewport(Graphics::RenderTarget *target, const ViewportExtents &viewport)
	{
		SetRenderTarget(target);
		if (viewport == m_viewport) return;
		m_viewport = viewport;
		glViewport(viewport.x, viewport.y, viewport.w, viewport.h);
	}

	void RenderStateCache::SetScissor(const ViewportExtents &scissor)
	{
		if (scissor == m_scissor) return;
		m_scissor = scissor;
		glScissor(scissor.x, scissor.y, scissor.w, scissor.h);
	}

	void RenderStateCache::ClearBuffers(bool clearColor, bool clearDepth, const ::Color &color)
	{
		if (!clearColor && !clearDepth) return;
		// glClear obeys the scissor test and the depth mask. Both are changed behind the mirror
		// and put back from m_currentState, which therefore stays correct.
		if (m_currentState.scissorTest) glDisable(GL_SCISSOR_TEST);
		if (clearColor) glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
		if (clearDepth) {
			glEnable(GL_DEPTH_TEST);
			glDepthMask(GL_TRUE);
			glClear(GL_DEPTH_BUFFER_BIT | (clearColor ? GL_COLOR_BUFFER_BIT : 0));
			if (!m_currentState.depthTest) glDisable(GL_DEPTH_TEST);
			if (!m_currentState.depthWrite) glDepthMask(GL_FALSE);
		} else {
			glClear(GL_COLOR_BUFFER_BIT);
		}
		if (m_currentState.scissorTest) glEnable(GL_SCISSOR_TEST);
	}

	RenderStateCache::ScissorOff::ScissorOff(const RenderStateCache &cache) :
		m_wasOn(cache.m_currentState.scissorTest)
	{
		// The flag is read once, at construction, so the render state should not be changed while
		// the guard lives.
		if (m_wasOn) glDisable(GL_SCISSOR_TEST);
	}

	RenderStateCache::ScissorOff::~ScissorOff()
	{
		if (m_wasOn) glEnable(GL_SCISSOR_TEST);
	}

	void RenderStateCache::ResetState()
	{
		for (uint32_t unit = 0; unit < m_textures.size(); ++unit)
			SetTexture(unit, nullptr);
		if (m_currentTarget) static_cast<OGL::RenderTarget *>(m_currentTarget)->Unbind(OGL::RenderTarget::BIND_BOTH);
		// m_currentState is kept, since ClearBuffers and ScissorOff still read it; key 0 alone
		// makes the next apply complete.
		m_currentKey = 0;
		m_currentProgram = 0;
		m_currentTarget = nullptr;
	}

	void RenderStateCache::OnRenderTargetDestroyed(Graphics::RenderTarget *target)
	{
		if (m_currentTarget == target) {
			static_cast<OGL::RenderTarget *>(target)->Unbind(OGL::RenderTarget::BIND_BOTH);
			// Cleared so that a later target allocated at the same address is not taken for the
			// one already bound.
			m_currentTarget = nullptr;
		}
	}

} // namespace Graphics::OGL
