#pragma once
// Draws Dear ImGui's draw data through the renderer interface and owns the font atlas texture.
// An ImTextureID is a Graphics::Texture pointer.

#include "core/RefCounted.h"

#include <cstdint>
#include <memory>

struct ImDrawData;
struct ImDrawList;
struct ImDrawCmd;

namespace Graphics {
	class IndexBuffer;
	class Material;
	class Renderer;
	class Texture;
	class VertexBuffer;
	struct VertexFormatDesc;
} // namespace Graphics

namespace KxGui {

	class RendererBackend {
	public:
		explicit RendererBackend(Graphics::Renderer *renderer);
		~RendererBackend();
		RendererBackend(const RendererBackend &) = delete;
		RendererBackend &operator=(const RendererBackend &) = delete;

		void Init();
		// After every atlas build: the texture is reused while the atlas keeps its size.
		void CreateFontsTexture();
		void RenderDrawData(ImDrawData *data);
		void Shutdown();

		Graphics::Texture *GetFontsTexture() const { return m_fontsTexture.Get(); }
		Graphics::Material *GetMaterial() const { return m_material.Get(); }
		uint32_t GetDrawCount() const { return m_drawCount; } // draws queued by the last call

		// ImGui's vertex layout: 2 position floats, 2 uv floats, 4 colour bytes (20 bytes).
		static Graphics::VertexFormatDesc GetVertexFormat();

	private:
		Graphics::Renderer *m_renderer;
		RefCountedPtr<Graphics::Material> m_material;
		std::unique_ptr<Graphics::VertexBuffer> m_vertexBuffer;
		std::unique_ptr<Graphics::IndexBuffer> m_indexBuffer;
		RefCountedPtr<Graphics::Texture> m_fontsTexture;
		uint32_t m_drawCount = 0;
	};

	// Starts a new draw command on the list whose shader parameter (a push constant of the "ui"
	// shader) is value; what is drawn next goes into it. Every other command has 0, also one
	// ImGui starts by itself when the clip rectangle or texture changes, and every other list's.
	// ImGui 1.86 has no field for it, so it travels in a callback command before its command.
	void SetShaderParam(ImDrawList *list, float value);
	// The callback that SetShaderParam adds; the backend consumes it without calling it.
	void ShaderParamCallback(const ImDrawList *list, const ImDrawCmd *cmd);

} // namespace KxGui
