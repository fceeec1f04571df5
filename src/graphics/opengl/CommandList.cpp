/*
 * Each Add call turns a request into a command, copying the material's push constants, buffer
 * bindings and texture pointers into a block carved from reusable memory pages. Execute visits the
 * commands in order, and ApplyDrawData walks each draw's block with the layout AllocDrawData
 * wrote, so GetDrawDataSize, AllocDrawData and ApplyDrawData must change together. Meshes,
 * buffers, textures and programs are held as plain pointers and must outlive execution. Reset
 * drops the commands and rewinds the pages, which ends the life of every block handed out.
 */
#include "graphics/opengl/CommandList.h"

#include "graphics/opengl/CheckErrors.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/RendererOGL.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/Uniform.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace Graphics::OGL {

	namespace {
		// Rounds up to a multiple of 8, so 12 becomes 16 and 16 stays 16; this keeps the pointers
		// stored after the push constants aligned.
		uint32_t Round8(uint32_t n) { return (n + 7u) & ~7u; }
	} // namespace

	CommandList::CommandList(RendererOGL *renderer) :
		m_renderer(renderer)
	{
		m_commands.reserve(32);
	}

	CommandList::~CommandList() = default;

	// The block holds the extra pointer slots, the push constants padded to 8 bytes, the buffer
	// bindings and then the texture pointers. With 3 slots and 20 bytes of push constants, the
	// bindings start at byte 24 + 24 = 48.
	uint32_t CommandList::GetDrawDataSize(const Shader *shader, uint32_t extraSlots)
	{
		return 8 * extraSlots + Round8(shader->GetPushConstantSize()) +
			uint32_t(sizeof(UniformBufferBinding) * shader->GetBufferBindings().size()) +
			uint32_t(sizeof(Texture *) * shader->GetTextureBindings().size());
	}

	uint8_t *CommandList::AllocDataBlock(uint32_t size)
	{
		size = Round8(size);
		// The first page with enough space left wins. Sizes are rounded before this test, so
		// page.used stays a multiple of 8 and so does each block's offset.
		for (DataPage &page : m_pages) {
			if (page.capacity - page.used >= size) {
				uint8_t *block = page.memory.get() + page.used;
				page.used += size;
				// A page reused after Reset still holds old bytes, and callers count on unset
				// slots being null.
				std::memset(block, 0, size);
				return block;
			}
		}
		DataPage page;
		// A 100-byte request takes 104 bytes of a new 16384-byte page and leaves 16280 for later
		// blocks, while a 20000-byte request fills its page completely.
		page.capacity = std::max(PAGE_SIZE, size);
		page.memory.reset(new uint8_t[page.capacity]);
		page.used = size;
		std::memset(page.memory.get(), 0, size);
		// Growing m_pages moves only the owning pointers, not the memory behind them, so blocks
		// handed out earlier stay valid.
		m_pages.push_back(std::move(page));
		return m_pages.back().memory.get();
	}

	uint8_t *CommandList::AllocDrawData(Material *material, uint32_t extraSlots)
	{
		// This must come before the copies below, because it writes the current lights and
		// matrices into the material's buffer bindings.
		material->UpdateDrawData();
		const Shader *shader = material->GetShader();
		uint8_t *block = AllocDataBlock(GetDrawDataSize(shader, extraSlots));
		// The extra slots stay zero at the front of the block for the caller to fill.
		uint8_t *p = block + 8 * extraSlots;
		const uint32_t pushSize = shader->GetPushConstantSize();
		if (pushSize && material->GetPushConstants()) std::memcpy(p, material->GetPushConstants(), pushSize);
		p += Round8(pushSize);
		const size_t buffers = shader->GetBufferBindings().size();
		if (buffers) std::memcpy(p, material->GetBuffers(), sizeof(UniformBufferBinding) * buffers);
		p += sizeof(UniformBufferBinding) * buffers;
		const size_t textures = shader->GetTextureBindings().size();
		// Copying the pointers fixes the draw's textures now; setting another texture on the
		// material later does not alter this command.
		if (textures) std::memcpy(p, material->GetTextures(), sizeof(Texture *) * textures);
		return block;
	}

	void CommandList::AddDrawCmd(Graphics::MeshObject *mesh, Material *material)
	{
		DrawCmd cmd;
		cmd.mesh = mesh;
		cmd.program = material->GetActiveProgram();
		cmd.renderStateKey = material->GetRenderStateKey();
		cmd.data = AllocDrawData(material, 0);
		m_commands.emplace_back(cmd);
	}

	void CommandList::AddDrawCmd2(VertexBuffer *const *buffers, uint32_t count, IndexBuffer *indexBuffer, Material *material, uint32_t elements, uint32_t instances)
	{
		// The flags have two bits for the buffer count, so it is held to 1 to 4. A count of 0
		// still records one slot, which is null.
		const uint32_t n = std::clamp(count, 1u, 4u);
		DrawCmd2 cmd;
		cmd.program = material->GetActiveProgram();
		cmd.data = AllocDrawData(material, indexBuffer ? n + 1 : n);
		void **slots = reinterpret_cast<void **>(cmd.data);
		for (uint32_t i = 0; i < n; ++i)
			slots[i] = i < count ? buffers[i] : nullptr;
		if (indexBuffer) slots[n] = indexBuffer;
		// Two buffers with an index buffer and 10 instances give 2 + 1 + 80 = 83. The instance
		// count has 29 bits, so it must stay below 2^29.
		cmd.flags = (n - 1) * 2 + (indexBuffer ? 1 : 0) + instances * 8;
		cmd.elementCount = elements;
		cmd.renderStateKey = material->GetRenderStateKey();
		cmd.vao = material->GetVertexArrayObject();
		m_commands.emplace_back(cmd);
	}

	void CommandList::AddDynamicDrawCmd(VertexBuffer *buffer, BufferRange32 vertexRange, IndexBuffer *indexBuffer, BufferRange32 indexRange, Material *material)
	{
		DynamicDrawCmd cmd;
		cmd.vertexBuffer = buffer;
		cmd.vertexRange = vertexRange;
		cmd.indexBuffer = indexBuffer;
		cmd.indexRange = indexRange;
		cmd.program = material->GetActiveProgram();
		cmd.renderStateKey = material->GetRenderStateKey();
		cmd.vao = material->GetVertexArrayObject();
		cmd.data = AllocDrawData(material, 0);
		m_commands.emplace_back(cmd);
	}

	// Looks only at the newest command, since merging across a draw or blit would change the order
	// of work. The pointer is good only until the next command is added.
	CommandList::RenderPassCmd *CommandList::LastRenderPass()
	{
		if (m_commands.empty()) return nullptr;
		return std::get_if<RenderPassCmd>(&m_commands.back());
	}

	void CommandList::AddRenderPassCmd(Graphics::RenderTarget *target, const ViewportExtents &viewport)
	{
		RenderPassCmd *last = LastRenderPass();
		// The same target again only replaces the viewport and keeps the scissor and clears
		// already in the pass. A pass that set another target, or none, is not reused, because its
		// clear would then land on the new target.
		if (last && last->setRenderTarget && last->target == target) {
			last->viewport = viewport;
			return;
		}
		RenderPassCmd cmd;
		cmd.target = target;
		cmd.viewport = viewport;
		cmd.setRenderTarget = true;
		m_commands.emplace_back(cmd);
	}

	void CommandList::AddScissorCmd(const ViewportExtents &scissor)
	{
		// Joins a pass at the end of the list, replacing any scissor it had. Otherwise the new
		// command leaves setRenderTarget false, so the current target stays.
		if (RenderPassCmd *last = LastRenderPass()) {
			last->scissor = scissor;
			last->setScissor = true;
			return;
		}
		RenderPassCmd cmd;
		cmd.scissor = scissor;
		cmd.setScissor = true;
		m_commands.emplace_back(cmd);
	}

	void CommandList::AddClearCmd(bool clearColors, bool clearDepth, const Color &color)
	{
		if (RenderPassCmd *last = LastRenderPass()) {
			// Clears add up: a red colour clear followed by a depth-only clear becomes one command
			// that clears both, still with red.
			last->clearDepth = last->clearDepth || clearDepth;
			if (clearColors) {
				last->clearColors = true;
				last->clearColor = color;
			}
			return;
		}
		RenderPassCmd cmd;
		cmd.clearColors = clearColors;
		cmd.clearDepth = clearDepth;
		cmd.clearColor = color;
		m_commands.emplace_back(cmd);
	}

	// A blit is never merged, and it also ends the current run of passes, so later target, scissor
	// or clear requests start a new command.
	void CommandList::AddBlitRenderTargetCmd(Graphics::RenderTarget *source, Graphics::RenderTarget *dest, const ViewportExtents &srcExtents, const ViewportExtents &dstExtents, bool copyDepth, bool linear)
	{
		BlitRenderTargetCmd cmd;
		cmd.source = source;
		cmd.dest = dest;
		cmd.srcExtents = srcExtents;
		cmd.dstExtents = dstExtents;
		cmd.copyDepth = copyDepth;
		cmd.linear = linear;
		m_commands.emplace_back(cmd);
	}

	void CommandList::Execute()
	{
		// The commands stay in the list afterwards; running it again without Reset would issue
		// them all twice.
		for (const Command &command : m_commands) {
			std::visit([this](const auto &cmd) {
				using T = std::decay_t<decltype(cmd)>;
				// The last branch takes blits by elimination, so a type added to Command needs its
				// own branch ahead of it.
				if constexpr (std::is_same_v<T, DrawCmd>) ExecuteDrawCmd(cmd);
				else if constexpr (std::is_same_v<T, DrawCmd2>) ExecuteDrawCmd2(cmd);
				else if constexpr (std::is_same_v<T, DynamicDrawCmd>) ExecuteDynamicDrawCmd(cmd);
				else if constexpr (std::is_same_v<T, RenderPassCmd>) ExecuteRenderPassCmd(cmd);
				else ExecuteBlitRenderTargetCmd(cmd);
			},
				command);
		}
	}

	void CommandList::ExecuteDrawCmd(const DrawCmd &cmd)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		// The state key is applied first because the primitive type for the draw is read back from
		// the cache's current state below.
		cache->SetRenderState(cmd.renderStateKey);
		CheckErrors("ExecuteDrawCmd", 317);
		ApplyDrawData(cmd.program, cmd.data);
		CheckErrors("ExecuteDrawCmd", 320);
		m_renderer->DrawMeshInternal(static_cast<OGL::MeshObject *>(cmd.mesh), uint32_t(cache->GetCurrentRenderState().primitiveType));
		CheckErrors("ExecuteDrawCmd", 325);
	}

	void CommandList::ExecuteDrawCmd2(const DrawCmd2 &cmd)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		cache->SetRenderState(cmd.renderStateKey);
		CheckErrors("ExecuteDrawCmd2", 332);
		// Undoes the packing of AddDrawCmd2: 83 gives ((83 >> 1) & 3) + 1 = 2 buffers, bit 0 set
		// for indexed, and 83 >> 3 = 10 instances.
		const uint32_t n = ((cmd.flags >> 1) & 3) + 1;
		const bool indexed = cmd.flags & 1;
		// Material data starts after the pointer slots, which is byte 24 for two vertex buffers
		// and an index buffer.
		ApplyDrawData(cmd.program, cmd.data + 8 * (n + (indexed ? 1 : 0)));
		CheckErrors("ExecuteDrawCmd2", 337);
		VertexBuffer *const *buffers = reinterpret_cast<VertexBuffer *const *>(cmd.data);
		IndexBuffer *indexBuffer = indexed ? reinterpret_cast<IndexBuffer *const *>(cmd.data)[n] : nullptr;
		m_renderer->DrawMesh2Internal(buffers, n, indexBuffer, cmd.elementCount, cmd.flags >> 3, cmd.vao, uint32_t(cache->GetCurrentRenderState().primitiveType));
		CheckErrors("ExecuteDrawCmd2", 345);
	}

	void CommandList::ExecuteDynamicDrawCmd(const DynamicDrawCmd &cmd)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		cache->SetRenderState(cmd.renderStateKey);
		CheckErrors("ExecuteDynamicDrawCmd", 352);
		ApplyDrawData(cmd.program, cmd.data);
		CheckErrors("ExecuteDynamicDrawCmd", 355);
		m_renderer->DrawMeshDynamicInternal(cmd.vertexBuffer, cmd.vertexRange, cmd.indexBuffer, cmd.indexRange, cmd.vao, uint32_t(cache->GetCurrentRenderState().primitiveType));
		CheckErrors("ExecuteDynamicDrawCmd", 360);
	}

	void CommandList::ExecuteRenderPassCmd(const RenderPassCmd &cmd)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		cache->ForgetProgram();
		// The target goes first, then the scissor, then the clear, so that a clear merged into
		// this pass hits the pass's own target.
		if (cmd.setRenderTarget) cache->SetRenderTargetAndViewport(cmd.target, cmd.viewport);
		if (cmd.setScissor) cache->SetScissor(cmd.scissor);
		if (cmd.clearColors || cmd.clearDepth) cache->ClearBuffers(cmd.clearColors, cmd.clearDepth, cmd.clearColor);
		CheckErrors("ExecuteRenderPassCmd", 377);
	}

	void CommandList::ExecuteBlitRenderTargetCmd(const BlitRenderTargetCmd &cmd)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		cache->ForgetProgram();
		cache->SetRenderTarget(nullptr);
		auto *source = static_cast<OGL::RenderTarget *>(cmd.source);
		auto *dest = static_cast<OGL::RenderTarget *>(cmd.dest);
		// A null source or destination is not bound here, so that side of the blit uses what
		// SetRenderTarget(nullptr) left bound.
		if (source) source->Bind(OGL::RenderTarget::BIND_READ);
		if (dest) dest->Bind(OGL::RenderTarget::BIND_DRAW);
		const ViewportExtents &s = cmd.srcExtents;
		const ViewportExtents &d = cmd.dstExtents;
		// GL applies the scissor test to blits, so this guard is a named local that lives past the
		// call; a temporary would end before it.
		const RenderStateCache::ScissorOff noScissor(*cache);
		// GL wants two corners rather than a size, so x 10 with width 100 is passed as 10 and 110.
		// It accepts a depth copy only with GL_NEAREST, so copyDepth and linear must not be
		// combined.
		glBlitFramebuffer(s.x, s.y, s.x + s.w, s.y + s.h, d.x, d.y, d.x + d.w, d.y + d.h,
			GL_COLOR_BUFFER_BIT | (cmd.copyDepth ? GL_DEPTH_BUFFER_BIT : 0), cmd.linear ? GL_LINEAR : GL_NEAREST);
		if (source) source->Unbind(OGL::RenderTarget::BIND_READ);
		if (dest) dest->Unbind(OGL::RenderTarget::BIND_DRAW);
		CheckErrors("ExecuteBlitRenderTargetCmd", 409);
	}

	void CommandList::ApplyDrawData(Program *program, const uint8_t *data)
	{
		RenderStateCache *cache = m_renderer->GetStateCache();
		cache->SetProgram(program);
		if (!program) return;
		const Shader *shader = program->GetShader();
		if (!shader) return;
		const uint32_t pushSize = shader->GetPushConstantSize();
		const uint8_t *push = data;
		// These offsets are computed from the program's shader, which must therefore be the shader
		// the block was recorded with.
		const UniformBufferBinding *buffers = reinterpret_cast<const UniformBufferBinding *>(data + Round8(pushSize));
		Texture *const *textures = reinterpret_cast<Texture *const *>(data + Round8(pushSize) + sizeof(UniformBufferBinding) * shader->GetBufferBindings().size());

		for (const BufferBindingInfo &info : shader->GetBufferBindings()) {
			// info.index picks the entry in the block, while info.binding is the slot it is bound
			// to.
			const UniformBufferBinding &b = buffers[info.index];
			cache->SetBuffer(uint32_t(info.binding), b.buffer, b.offset, b.size);
		}
		for (const TextureBindingInfo &info : shader->GetTextureBindings())
			cache->SetTexture(uint32_t(info.binding), static_cast<TextureGL *>(textures[info.index]));

		const std::vector<int32_t> &locations = program->GetPushConstantLocations();
		for (const PushConstantInfo &info : shader->GetPushConstantBindings()) {
			// GL reports -1 for a uniform the linked program does not use, so such constants are
			// skipped.
			if (info.index >= locations.size() || locations[info.index] == -1) continue;
			Uniform uniform(locations[info.index]);
			// Values sit at byte offsets in raw memory, so each case copies them into a typed
			// local instead of casting the pointer.
			const uint8_t *p = push + info.offset;
			switch (info.type) {
			case PUSH_CONSTANT_INT: {
				int32_t v;
				std::memcpy(&v, p, 4);
				uniform.Set(int(v));
				break;
			}
			case PUSH_CONSTANT_FLOAT: {
				float v;
				std::memcpy(&v, p, 4);
				uniform.Set(v);
				break;
			}
			case PUSH_CONSTANT_VEC3: {
				float v[3];
				std::memcpy(v, p, 12);
				uniform.Set(vector3f(v[0], v[1], v[2]));
				break;
			}
			case PUSH_CONSTANT_VEC4: {
				float v[4];
				std::memcpy(v, p, 16);
				uniform.Set4(v);
				break;
			}
			case PUSH_CONSTANT_MAT3: {
				matrix3x3f m;
				std::memcpy(m.cell, p, 36);
				uniform.Set(m);
				break;
			}
			case PUSH_CONSTANT_MAT4: {
				matrix4x4f m;
				std::memcpy(m.cell, p, 64);
				uniform.Set(m);
				break;
			}
			default: break;
			}
		}
	}

	void CommandList::Reset()
	{
		// Pages are kept with their capacity, so later recordings reuse them without allocating.
		// Old data pointers must not be used after this, as new blocks overwrite them.
		m_commands.clear();
		for (DataPage &page : m_pages)
			page.used = 0;
	}

} // namespace Graphics::OGL
