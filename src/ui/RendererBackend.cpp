/*
 * Turns ImGui's draw lists into draws of the renderer. Init creates the empty buffers, the
 * material and the font texture, and must come before RenderDrawData, which draws nothing without
 * the buffers and material. Each call joins the vertices and indices of all lists into one pair of
 * arrays, queues a draw with offsets into them for each visible command, then uploads the arrays
 * and flushes. A shader parameter travels inside the command list, written by SetShaderParam and
 * read back by RenderDrawData.
 */
#include "ui/RendererBackend.h"

#include "graphics/IndexBuffer.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/Texture.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/shaders/Shader.h"

#include <imgui.h>

#include <cstring>
#include <vector>

namespace KxGui {

	static_assert(sizeof(ImDrawVert) == 20, "the UI vertex format is ImGui's 20-byte vertex");
	static_assert(sizeof(ImDrawIdx) == 2, "the UI index buffer holds 16-bit indices");

	namespace {
		constexpr uint64_t kTexture0 = Graphics::OGL::HashName("texture0");
		constexpr uint64_t kShaderParam = Graphics::OGL::HashName("shaderParam");

		Graphics::TextureDescriptor AtlasDescriptor(int w, int h)
		{
			return Graphics::TextureDescriptor(Graphics::RGBA_8888, vector3f(float(w), float(h), 0.0f), vector2f(1.0f, 1.0f),
				Graphics::LINEAR_REPEAT, false, false, false, 0, Graphics::TEXTURE_2D);
		}
	} // namespace

	void ShaderParamCallback(const ImDrawList *, const ImDrawCmd *) {}

	void SetShaderParam(ImDrawList *list, float value)
	{
		void *data = nullptr;
		static_assert(sizeof(float) <= sizeof(void *));
		// The float's bytes ride in the pointer itself, so no memory has to outlive the call.
		// RenderDrawData copies them out the same way; the pointer is not dereferenced.
		std::memcpy(&data, &value, sizeof(float));
		list->AddCallback(&ShaderParamCallback, data);
	}

	RendererBackend::RendererBackend(Graphics::Renderer *renderer) :
		m_renderer(renderer) {}

	// Defined here because the unique_ptr members need the complete buffer types, which the header
	// only declares.
	RendererBackend::~RendererBackend() = default;

	Graphics::VertexFormatDesc RendererBackend::GetVertexFormat()
	{
		using namespace Graphics;
		VertexFormatDesc f;
		f.attribs[0].format = VertexAttribFormat::FLOAT2;
		f.attribs[0].location = VertexAttribLocation::VERTEX;
		// The byte offset sits above four low bits, left at 0 here: pos, uv and col at offsets 0,
		// 8 and 16 give 0, 128 and 256.
		f.attribs[0].packed = uint16_t(offsetof(ImDrawVert, pos) << 4);
		f.attribs[1].format = VertexAttribFormat::FLOAT2;
		f.attribs[1].location = VertexAttribLocation::UV0;
		f.attribs[1].packed = uint16_t(offsetof(ImDrawVert, uv) << 4);
		f.attribs[2].format = VertexAttribFormat::UBYTE4_NORM;
		f.attribs[2].location = VertexAttribLocation::COLOR;
		f.attribs[2].packed = uint16_t(offsetof(ImDrawVert, col) << 4);
		f.bindings[0].stride = sizeof(ImDrawVert);
		f.bindings[0].enabled = 1;
		return f;
	}

	void RendererBackend::Init()
	{
		ImGuiIO &io = ImGui::GetIO();
		io.BackendRendererName = "Kestrix Renderer";
		// Lets ImGui put more than 65536 vertices in one list despite 16-bit indices, by giving
		// commands a VtxOffset, which RenderDrawData must therefore add.
		io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;

		m_vertexBuffer.reset(m_renderer->CreateVertexBuffer(Graphics::BufferUsage::DYNAMIC, 0, sizeof(ImDrawVert)));
		m_indexBuffer.reset(m_renderer->CreateIndexBuffer(0, Graphics::BufferUsage::DYNAMIC, Graphics::INDEX_BUFFER_16BIT));

		Graphics::MaterialDescriptor desc;
		desc.textures = 1;
		desc.alphaTest = true;
		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::ALPHA;
		rsd.cullMode = Graphics::CullMode::NONE;
		rsd.primitiveType = Graphics::PrimitiveType::TRIANGLES;
		// The "ui" shader puts every vertex on the near plane (depth 1 in the renderer's reversed
		// depth), so the UI passes the GREATER test over the whole scene without writing depth.
		rsd.depthTest = true;
		rsd.depthWrite = false;
		rsd.scissorTest = true;
		m_material.Reset(m_renderer->CreateMaterial("ui", desc, rsd, GetVertexFormat()));
		CreateFontsTexture();
	}

	void RendererBackend::CreateFontsTexture()
	{
		ImGuiIO &io = ImGui::GetIO();
		unsigned char *pixels = nullptr;
		int w = 0, h = 0;
		io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
		const vector3f size(float(w), float(h), 0.0f);
		if (!m_fontsTexture || m_fontsTexture->GetDescriptor().dataSize != size)
			m_fontsTexture.Reset(m_renderer->CreateTexture(AtlasDescriptor(w, h)));
		m_fontsTexture->Update(pixels, vector2f(float(w), float(h)), Graphics::RGBA_8888, 0);
		// Set for a reused texture too: draw commands carry this pointer as their TextureId, and
		// RenderDrawData casts it back.
		io.Fonts->SetTexID(static_cast<ImTextureID>(m_fontsTexture.Get()));
	}

	void RendererBackend::Shutdown()
	{
		if (m_fontsTexture) {
			m_fontsTexture.Reset();
			if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
		}
		m_vertexBuffer.reset();
		m_indexBuffer.reset();
		m_material.Reset();
	}

	void RendererBackend::RenderDrawData(ImDrawData *d)
	{
		m_drawCount = 0;
		if (!d || !m_material || !m_vertexBuffer || !m_indexBuffer) return;
		const ImGuiIO &io = ImGui::GetIO();
		const int fw = int(std::abs(d->DisplaySize.x) * io.DisplayFramebufferScale.x);
		const int fh = int(std::abs(d->DisplaySize.y) * io.DisplayFramebufferScale.y);
		// Returning here also keeps R - L and T - B below from being 0, which the projection
		// divides by.
		if (fw < 1 || fh < 1) return;

		Graphics::Renderer::StateTicket ticket(m_renderer);
		m_renderer->SetTransform(matrix4x4f::Identity());
		const float L = d->DisplayPos.x, T = d->DisplayPos.y;
		const float R = L + d->DisplaySize.x, B = T + d->DisplaySize.y;
		matrix4x4f proj = matrix4x4f::Identity();
		// Maps the display rectangle to -1..1 with y flipped: for 800x600 at the origin, x = 800
		// gives 0.0025 * 800 - 1 = 1, and y = 0 gives 1.
		proj[0] = 2.0f / (R - L);
		proj[5] = 2.0f / (T - B);
		proj[10] = 1.0f;
		proj[12] = (R + L) / (L - R);
		proj[13] = (T + B) / (B - T);
		m_renderer->SetProjection(proj);

		// This rewrites the clip rectangles in place, so at a scale other than 1 the same draw
		// data cannot be rendered twice.
		d->ScaleClipRects(io.DisplayFramebufferScale);

		std::vector<ImDrawVert> vertices;
		std::vector<ImDrawIdx> indices;
		vertices.reserve(1024);
		indices.reserve(1024);
		for (int n = 0; n < d->CmdListsCount; ++n) {
			const ImDrawList *list = d->CmdLists[n];
			// Taken before the list is appended: after a first list of 400 vertices, the second
			// list's commands start at vertex 400, and the indices are copied unchanged.
			const uint32_t vertexBase = uint32_t(vertices.size());
			const uint32_t indexBase = uint32_t(indices.size());
			vertices.insert(vertices.end(), list->VtxBuffer.Data, list->VtxBuffer.Data + list->VtxBuffer.Size);
			indices.insert(indices.end(), list->IdxBuffer.Data, list->IdxBuffer.Data + list->IdxBuffer.Size);
			// A parameter command gives its value to the one command after it; every other
			// command has 0.
			int paramCommand = -1;
			float param = 0.0f;
			for (int c = 0; c < list->CmdBuffer.Size; ++c) {
				const ImDrawCmd &cmd = list->CmdBuffer[c];
				if (cmd.UserCallback == &ShaderParamCallback) {
					std::memcpy(&param, &cmd.UserCallbackData, sizeof(float));
					paramCommand = c + 1;
					continue;
				}
				const float shaderParam = c == paramCommand ? param : 0.0f;
				if (cmd.UserCallback) {
					// ImDrawCallback_ResetRenderState is a marker value, not a function, so it
					// must not be called.
					if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
					continue;
				}
				const float x1 = cmd.ClipRect.x - d->DisplayPos.x, y1 = cmd.ClipRect.y - d->DisplayPos.y;
				const float x2 = cmd.ClipRect.z - d->DisplayPos.x, y2 = cmd.ClipRect.w - d->DisplayPos.y;
				if (!(x1 < fw && y1 < fh && x2 >= 0.0f && y2 >= 0.0f)) continue;
				if (cmd.ElemCount == 0) continue;
				// The scissor's y counts from the bottom: in a framebuffer 600 high, a clip from y
				// 100 to 250 starts at 350 and is 150 high.
				m_renderer->SetScissor(Graphics::ViewportExtents(int(x1), int(fh - y2), int(x2 - x1), int(y2 - y1)));
				m_material->SetTexture(kTexture0, static_cast<Graphics::Texture *>(cmd.TextureId));
				m_material->SetPushConstant(kShaderParam, shaderParam);
				m_renderer->DrawBufferDynamic(m_vertexBuffer.get(), int(cmd.VtxOffset + vertexBase), m_indexBuffer.get(),
					int(cmd.IdxOffset + indexBase), int(cmd.ElemCount), m_material.Get());
				++m_drawCount;
			}
		}
		// The draws queued above read these buffers, so both uploads must come before the flush.
		m_vertexBuffer->BufferData(vertices.size() * sizeof(ImDrawVert), vertices.data());
		m_indexBuffer->BufferData(indices.size() * sizeof(ImDrawIdx), indices.data());
		m_renderer->FlushCommandBuffers();
	}

} // namespace KxGui
