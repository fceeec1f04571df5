#pragma once
// The OpenGL renderer's deferred queue: draws, render passes (target, viewport, scissor, clears)
// and blits are recorded with a snapshot of the material data they need, and run in recording
// order when the renderer flushes. A run of render-pass requests collapses into one command.

#include "core/Color.h"
#include "graphics/ViewportExtents.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace Graphics {
	class MeshObject;
	class RenderTarget;
	class RendererOGL;
} // namespace Graphics

namespace Graphics::OGL {

	class IndexBuffer;
	class Material;
	class Program;
	class Shader;
	class VertexBuffer;

	// A byte range and an element count: {byte offset, count}.
	struct BufferRange32 {
		uint32_t offset = 0;
		uint32_t count = 0;
	};

	class CommandList {
	public:
		static constexpr uint32_t PAGE_SIZE = 16384;

		struct DrawCmd {
			Graphics::MeshObject *mesh = nullptr;
			Program *program = nullptr;
			uint64_t renderStateKey = 0;
			uint8_t *data = nullptr;
		};
		struct DrawCmd2 {
			uint32_t flags = 0; // bit 0 indexed, bits 1-2 buffer count - 1, bits 3+ instances
			uint32_t elementCount = 0;
			uint32_t vao = 0;
			uint64_t renderStateKey = 0;
			Program *program = nullptr;
			uint8_t *data = nullptr;
		};
		struct DynamicDrawCmd {
			VertexBuffer *vertexBuffer = nullptr;
			BufferRange32 vertexRange;
			IndexBuffer *indexBuffer = nullptr;
			BufferRange32 indexRange;
			Program *program = nullptr;
			uint64_t renderStateKey = 0;
			uint32_t vao = 0;
			uint8_t *data = nullptr;
		};
		struct RenderPassCmd {
			Graphics::RenderTarget *target = nullptr;
			ViewportExtents viewport;
			ViewportExtents scissor;
			bool setRenderTarget = false;
			bool setScissor = false;
			bool clearColors = false;
			bool clearDepth = false;
			Color clearColor = Color(0, 0, 0, 255);
		};
		struct BlitRenderTargetCmd {
			Graphics::RenderTarget *source = nullptr;
			Graphics::RenderTarget *dest = nullptr;
			ViewportExtents srcExtents;
			ViewportExtents dstExtents;
			bool copyDepth = false;
			bool linear = false;
		};
		using Command = std::variant<DrawCmd, DrawCmd2, DynamicDrawCmd, RenderPassCmd, BlitRenderTargetCmd>;

		explicit CommandList(RendererOGL *renderer);
		~CommandList();

		void AddDrawCmd(Graphics::MeshObject *mesh, Material *material);
		void AddDrawCmd2(VertexBuffer *const *buffers, uint32_t count, IndexBuffer *indexBuffer, Material *material, uint32_t elements, uint32_t instances);
		void AddDynamicDrawCmd(VertexBuffer *buffer, BufferRange32 vertexRange, IndexBuffer *indexBuffer, BufferRange32 indexRange, Material *material);
		void AddRenderPassCmd(Graphics::RenderTarget *target, const ViewportExtents &viewport);
		void AddScissorCmd(const ViewportExtents &scissor);
		void AddClearCmd(bool clearColors, bool clearDepth, const Color &color);
		void AddBlitRenderTargetCmd(Graphics::RenderTarget *source, Graphics::RenderTarget *dest, const ViewportExtents &srcExtents, const ViewportExtents &dstExtents, bool copyDepth, bool linear);

		// Bytes of a material's data block for a shader with that many extra pointer slots.
		static uint32_t GetDrawDataSize(const Shader *shader, uint32_t extraSlots);
		uint8_t *AllocDrawData(Material *material, uint32_t extraSlots);
		// Zeroed, 8-byte aligned memory valid until the next Reset. A block larger than a page
		// gets a page of its own size.
		uint8_t *AllocDataBlock(uint32_t size);

		// Runs every command in order (the renderer has uploaded the frame data first).
		void Execute();
		void ExecuteDrawCmd(const DrawCmd &cmd);
		void ExecuteDrawCmd2(const DrawCmd2 &cmd);
		void ExecuteDynamicDrawCmd(const DynamicDrawCmd &cmd);
		void ExecuteRenderPassCmd(const RenderPassCmd &cmd);
		void ExecuteBlitRenderTargetCmd(const BlitRenderTargetCmd &cmd);
		void ApplyDrawData(Program *program, const uint8_t *data);
		void Reset();

		bool IsEmpty() const { return m_commands.empty(); }
		const std::vector<Command> &GetCommands() const { return m_commands; }
		size_t GetNumPages() const { return m_pages.size(); }

	private:
		struct DataPage {
			std::unique_ptr<uint8_t[]> memory;
			uint32_t used = 0;
			uint32_t capacity = 0;
		};

		RenderPassCmd *LastRenderPass();

		RendererOGL *m_renderer;
		std::vector<Command> m_commands;
		std::vector<DataPage> m_pages;
	};

} // namespace Graphics::OGL
