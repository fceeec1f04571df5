// The UI instance and its renderer backend on a real OpenGL renderer (one hidden window).

#include "../graphics/opengl/GLFixture.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/RenderStateCache.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"
#include "ui/RenderSVG.h"
#include "ui/RendererBackend.h"
#include "ui/compat/ImGuiCompat.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

namespace {

	KxGui::Instance *GetInstance()
	{
		static KxGui::Instance *ui = [] {
			Graphics::Renderer *r = GLTest::GetRenderer();
			auto *inst = new KxGui::Instance(nullptr);
			inst->IncRefCount();
			inst->Init(r);
			return inst;
		}();
		return ui;
	}

	void Frame(KxGui::Instance *ui)
	{
		ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
		ui->NewFrame();
		ui->Render();
		GLTest::FinishFrame(GLTest::GetRenderer());
	}

} // namespace

TEST(KxGuiInstanceGL, DefaultFontIsBakedFirstAndNewSizesArriveNextFrame)
{
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	ImFont *def = ui->GetFont("orvalline", 14);
	ASSERT_NE(def, nullptr);
	EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], def);
	// The icon sheet's first cell became a glyph of the default font.
	EXPECT_NE(def->FindGlyphNoFallback(0xF000), nullptr);
	EXPECT_EQ(def->FindGlyphNoFallback(0xF100), nullptr); // past the 16 x 16 sheet

	EXPECT_EQ(ui->GetFont("orvalline", 20), nullptr);
	EXPECT_EQ(ui->GetFont("orvalline", 20), nullptr); // asked twice in one frame: no fatal error
	Frame(ui);
	ImFont *big = ui->GetFont("orvalline", 20);
	ASSERT_NE(big, nullptr);
	EXPECT_FLOAT_EQ(big->FontSize, 20.0f);
	EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], ui->GetFont("orvalline", 14));
}

TEST(KxGuiInstanceGL, StylesSwapWholeAndTwiceIsOnce)
{
	KxGui::Instance *ui = GetInstance();
	const float normal = ImGui::GetStyle().WindowRounding;
	ui->SetDebugStyle();
	ui->SetDebugStyle();
	EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, 5.0f);
	EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 6.0f);
	ui->SetNormalStyle();
	EXPECT_FALSE(ui->IsDebugStyleActive());
	EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, normal);
}

TEST(KxGuiInstanceGL, EventsAreNeverConsumed)
{
	KxGui::Instance *ui = GetInstance();
	SDL_Event events[3] = {};
	events[0].type = SDL_KEYDOWN;
	events[0].key.keysym.sym = SDLK_a;
	events[1].type = SDL_MOUSEBUTTONDOWN;
	events[1].button.button = SDL_BUTTON_LEFT;
	events[2].type = SDL_QUIT;
	for (const SDL_Event &e : events)
		EXPECT_FALSE(ui->ProcessEvent(e));
	EXPECT_NE(ui->GetIniFileName().find("imgui.ini"), std::string::npos);
}

// Keys pressed and released between two frames: the frame after them sees the chord pressed
// once, with the modifiers as they were when the key went down; the next frame sees it up.
TEST(KxGuiInstanceGL, KeyTappedBetweenTwoFramesIsPressedOnce)
{
	KxGui::Instance *ui = GetInstance();
	auto key = [](SDL_Scancode sc, bool down, Uint16 mod) {
		SDL_Event e = {};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.keysym.scancode = sc;
		e.key.keysym.mod = mod;
		return e;
	};
	const SDL_Scancode Z = SDL_SCANCODE_Z, CTRL = SDL_SCANCODE_LCTRL;
	struct Case {
		const char *what;
		std::vector<SDL_Event> before; // in an earlier frame
		std::vector<SDL_Event> events; // between the two frames
		bool zDownAfter; // Z still down in the frame after
	};
	const std::vector<Case> cases = {
		{ "Ctrl+Z tapped", {}, { key(CTRL, true, KMOD_LCTRL), key(Z, true, KMOD_LCTRL), key(Z, false, KMOD_LCTRL), key(CTRL, false, 0) }, false },
		{ "Z tapped, Ctrl held before and let go", { key(CTRL, true, KMOD_LCTRL) }, { key(Z, true, KMOD_LCTRL), key(Z, false, KMOD_LCTRL), key(CTRL, false, 0) }, false },
		{ "Ctrl+Z held", {}, { key(CTRL, true, KMOD_LCTRL), key(Z, true, KMOD_LCTRL) }, true },
	};
	const ImGuiCompat::KeyChord ctrlZ = ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_Z;
	for (const Case &c : cases) {
		for (const SDL_Event &e : c.before)
			ui->ProcessEvent(e);
		Frame(ui);
		for (const SDL_Event &e : c.events)
			ui->ProcessEvent(e);
		ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
		ui->NewFrame();
		EXPECT_TRUE(ImGuiCompat::IsKeyChordPressed(ctrlZ, false)) << c.what;
		ui->Render();
		GLTest::FinishFrame(GLTest::GetRenderer());
		ui->NewFrame();
		EXPECT_FALSE(ImGuiCompat::IsKeyChordPressed(ctrlZ, false)) << c.what << ": once only";
		EXPECT_EQ(ImGuiCompat::IsKeyDown(ImGuiCompat::Key_Z), c.zDownAfter) << c.what;
		ui->Render();
		GLTest::FinishFrame(GLTest::GetRenderer());
		// Let go of everything before the next case.
		ui->ProcessEvent(key(Z, false, 0));
		ui->ProcessEvent(key(CTRL, false, 0));
		Frame(ui);
		Frame(ui);
		EXPECT_FALSE(ImGuiCompat::IsKeyDown(ImGuiCompat::Key_Z)) << c.what;
	}
}

TEST(KxGuiBackendGL, ClipRectanglesOutsideTheFramebufferAreSkipped)
{
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	KxGui::RendererBackend *backend = ui->GetBackend();
	const float fw = float(GLTest::WIDTH), fh = float(GLTest::HEIGHT);
	const struct {
		ImVec4 clip;
		uint32_t draws;
	} cases[] = {
		{ ImVec4(0, 0, fw, fh), 1 },
		{ ImVec4(fw, 0, fw + 10, fh), 0 },   // starts at the right edge
		{ ImVec4(0, fh, fw, fh + 10), 0 },   // starts at the bottom edge
		{ ImVec4(-10, 0, -1, fh), 0 },       // ends left of 0
		{ ImVec4(-10, -10, 0, 0), 1 },       // ends exactly at 0: still drawn
	};
	for (const auto &c : cases) {
		ImDrawList list(ImGui::GetDrawListSharedData());
		list._ResetForNewFrame();
		list.PushClipRect(ImVec2(c.clip.x, c.clip.y), ImVec2(c.clip.z, c.clip.w));
		list.PushTextureID(ImGui::GetIO().Fonts->TexID);
		list.PrimReserve(6, 4);
		list.PrimRect(ImVec2(1, 1), ImVec2(5, 5), IM_COL32_WHITE);
		ImDrawList *lists[1] = { &list };
		ImDrawData data;
		data.Valid = true;
		data.CmdLists = lists;
		data.CmdListsCount = 1;
		data.TotalVtxCount = list.VtxBuffer.Size;
		data.TotalIdxCount = list.IdxBuffer.Size;
		data.DisplayPos = ImVec2(0, 0);
		data.DisplaySize = ImVec2(fw, fh);
		data.FramebufferScale = ImVec2(1, 1);
		backend->RenderDrawData(&data);
		EXPECT_EQ(backend->GetDrawCount(), c.draws) << c.clip.x << "," << c.clip.y << "," << c.clip.z << "," << c.clip.w;

		data.DisplaySize = ImVec2(0, fh); // no framebuffer: nothing at all
		backend->RenderDrawData(&data);
		EXPECT_EQ(backend->GetDrawCount(), 0u);
	}
	GLTest::FinishFrame(GLTest::GetRenderer());
}

TEST(KxGuiBackendGL, FontsTextureFollowsTheAtlas)
{
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	KxGui::RendererBackend *backend = ui->GetBackend();
	Graphics::Texture *first = backend->GetFontsTexture();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(ImGui::GetIO().Fonts->TexID, static_cast<ImTextureID>(first));
	backend->CreateFontsTexture(); // same atlas size: the texture is reused
	EXPECT_EQ(backend->GetFontsTexture(), first);
	int w = 0, h = 0;
	unsigned char *px = nullptr;
	ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
	EXPECT_EQ(first->GetDescriptor().dataSize.x, float(w));
	EXPECT_EQ(first->GetDescriptor().dataSize.y, float(h));
}

TEST(KxGuiRenderSVGGL, TexturesFromSvgFilesAndTransparentOnError)
{
	Graphics::Renderer *r = GLTest::GetRenderer();
	GetInstance();
	TestSupport::LogCapture log;
	const size_t before = KxGui::GetNumSVGTextures();
	Graphics::Texture *icons = KxGui::RenderSVG(r, "icons/kxgui_icons.svg", 64, 32);
	ASSERT_NE(icons, nullptr);
	EXPECT_EQ(icons->GetDescriptor().dataSize.x, 64.0f);
	Graphics::Texture *missing = KxGui::RenderSVG(r, "icons/none.svg", 8, 8);
	ASSERT_NE(missing, nullptr);
	EXPECT_EQ(log.Count("icons/none.svg"), 1);
	EXPECT_EQ(KxGui::RenderSVG(r, "icons/kxgui_icons.svg", 0, 8), nullptr);
	EXPECT_EQ(KxGui::GetNumSVGTextures(), before + 2);
	KxGui::ReleaseSVGTextures();
	EXPECT_EQ(KxGui::GetNumSVGTextures(), 0u);
}

TEST(KxGuiInstanceGL, MissingGlyphsAreBakedFromTheNextFrame)
{
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	ImFont *font = ui->GetFont("orvalline", 14);
	ASSERT_NE(font, nullptr);
	ASSERT_EQ(font->FindGlyphNoFallback(0x0100), nullptr); // outside the default range

	ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
	ui->NewFrame();
	ImGui::PushFont(font);
	ui->Text("b\xC4\x80\xC4\x80"); // "b" and U+0100 twice
	ImGui::PopFont();
	EXPECT_EQ(ui->GetNumMissingGlyphs(), 1u);
	ui->Render();
	GLTest::FinishFrame(GLTest::GetRenderer());

	Frame(ui); // requests the codepoint and rebuilds the atlas
	ImFont *grown = ui->GetFont("orvalline", 14);
	ASSERT_NE(grown, nullptr);
	EXPECT_NE(grown->FindGlyphNoFallback(0x0100), nullptr);
	EXPECT_EQ(ui->GetNumMissingGlyphs(), 0u);
	const KxGui::FontInstance *inst = ui->GetFontInstance("orvalline", 14);
	ASSERT_NE(inst, nullptr);
	int ranges = 0;
	for (const auto &r : inst->glyphRanges)
		ranges += (r.first == 0x0100 && r.second == 0x0100) ? 1 : 0;
	EXPECT_EQ(ranges, 1);
}

TEST(KxGuiBackendGL, ShaderParameterCommandsDrawNothing)
{
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	KxGui::RendererBackend *backend = ui->GetBackend();
	ImDrawList list(ImGui::GetDrawListSharedData());
	list._ResetForNewFrame();
	list.PushClipRect(ImVec2(0, 0), ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT)));
	list.PushTextureID(ImGui::GetIO().Fonts->TexID);
	list.AddRectFilled(ImVec2(1, 1), ImVec2(5, 5), IM_COL32_WHITE);
	KxGui::SetShaderParam(&list, 0.5f);
	list.AddRectFilled(ImVec2(6, 1), ImVec2(9, 5), IM_COL32_WHITE);
	ImDrawList *lists[1] = { &list };
	ImDrawData data;
	data.Valid = true;
	data.CmdLists = lists;
	data.CmdListsCount = 1;
	data.DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
	data.FramebufferScale = ImVec2(1, 1);
	backend->RenderDrawData(&data);
	// Two rectangles split by the parameter command: two draws, the command itself none.
	EXPECT_GE(list.CmdBuffer.Size, 3);
	EXPECT_EQ(backend->GetDrawCount(), 2u);
	GLTest::FinishFrame(GLTest::GetRenderer());
}

TEST(KxGuiBackendGL, UiIsDepthTestedYetInFrontAndLeavesTheSceneOutsideItsClip)
{
	using namespace Graphics;
	KxGui::Instance *ui = GetInstance();
	Frame(ui);
	RendererOGL *r = GLTest::GetRenderer();
	KxGui::RendererBackend *backend = ui->GetBackend();
	const auto *mat = static_cast<OGL::Material *>(backend->GetMaterial());
	const RenderStateDesc &state = r->GetStateCache()->GetRenderState(mat->GetRenderStateKey());
	EXPECT_TRUE(state.depthTest);
	EXPECT_FALSE(state.depthWrite);
	EXPECT_TRUE(state.scissorTest);

	// The scene: a full-screen red quad that writes depth half way.
	std::unique_ptr<RenderTarget> rt(r->CreateRenderTarget(
		RenderTargetDesc(GLTest::WIDTH, GLTest::HEIGHT, RGBA_8888, DEPTH_FLOAT, true, 0)));
	r->SetRenderTarget(rt.get());
	r->SetViewport(ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
	r->ClearScreen(Color(0, 0, 255, 255), true);
	r->BeginFrame();
	r->SetTransform(matrix4x4f::Identity());
	r->SetProjection(matrix4x4f::Identity());
	RenderStateDesc sceneState;
	sceneState.cullMode = CullMode::NONE;
	MaterialDescriptor colours;
	colours.vertexColors = true;
	RefCountedPtr<Material> sceneMat(r->CreateMaterial("vtxColor", colours, sceneState,
		VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR)));
	VertexList quad(VertexAttrib::VERTEX | VertexAttrib::COLOR);
	const Color red(255, 0, 0, 255);
	for (const vector3f &v : { vector3f(-1, -1, 0.5f), vector3f(1, -1, 0.5f), vector3f(1, 1, 0.5f),
			 vector3f(-1, -1, 0.5f), vector3f(1, 1, 0.5f), vector3f(-1, 1, 0.5f) })
		quad.Add(v, red);
	ASSERT_TRUE(r->DrawBuffer(&quad, sceneMat.Get()));

	// The UI: a white square in the top-left corner, clipped to itself.
	ImDrawList list(ImGui::GetDrawListSharedData());
	list._ResetForNewFrame();
	list.PushClipRect(ImVec2(0, 0), ImVec2(16, 16));
	list.PushTextureID(ImGui::GetIO().Fonts->TexID);
	list.AddRectFilled(ImVec2(0, 0), ImVec2(16, 16), IM_COL32_WHITE);
	ImDrawList *lists[1] = { &list };
	ImDrawData data;
	data.Valid = true;
	data.CmdLists = lists;
	data.CmdListsCount = 1;
	data.DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
	data.FramebufferScale = ImVec2(1, 1);
	backend->RenderDrawData(&data);
	ASSERT_EQ(backend->GetDrawCount(), 1u);

	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	EXPECT_EQ(GLTest::PixelAt(sd, 8, GLTest::HEIGHT - 8), GLTest::RGB(255, 255, 255));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH - 4, 4), GLTest::RGB(255, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, 24, GLTest::HEIGHT - 8), GLTest::RGB(255, 0, 0));
	GLTest::FinishFrame(r);
}
