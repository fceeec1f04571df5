// The UI instance and its renderer backend on a real OpenGL renderer (one hidden window).

#include "support/GLFixture.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/RenderStateCache.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "support/FreshUserFolder.h"
#include "support/LogCapture.h"
#include "ui/Instance.h"
#include "ui/Lua.h"
#include "ui/RenderSVG.h"
#include "ui/RendererBackend.h"
#include "ui/compat/ImGuiCompat.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <vector>

namespace {

	// The instance's end writes its layout file into the user folder.
	[[maybe_unused]] const bool kFresh = TestSupport::RunInFreshUserFolder();

	// A UI instance of the test's own, started on the shared window and ended with the test: its
	// ImGui context, font atlas and fonts texture start afresh, whatever another test (in any
	// order) did with its own.
	class FreshInstance {
	public:
		// The shared window comes first: it also puts the shipped data (the font definitions the
		// instance reads as it is made) in the game's data union.
		FreshInstance() :
			m_ui((GLTest::GetRenderer(), new KxGui::Instance(nullptr)))
		{
			m_ui->Init(GLTest::GetRenderer());
		}
		~FreshInstance()
		{
			GLTest::GetRenderer();
			m_ui->Uninit();
		}
		FreshInstance(const FreshInstance &) = delete;
		FreshInstance &operator=(const FreshInstance &) = delete;

		KxGui::Instance *Get() const { return m_ui.Get(); }

	private:
		RefCountedPtr<KxGui::Instance> m_ui;
	};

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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
	Frame(ui);
	KxGui::RendererBackend *backend = ui->GetBackend();
	const float fw = float(GLTest::WIDTH), fh = float(GLTest::HEIGHT);
	const struct {
		ImVec4 clip;
		uint32_t draws;
	} cases[] = {
		{ ImVec4(0, 0, fw, fh), 1 },
		{ ImVec4(fw, 0, fw + 10, fh), 0 }, // starts at the right edge
		{ ImVec4(0, fh, fw, fh + 10), 0 }, // starts at the bottom edge
		{ ImVec4(-10, 0, -1, fh), 0 }, // ends left of 0
		{ ImVec4(-10, -10, 0, 0), 1 }, // ends exactly at 0: still drawn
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	TestSupport::LogCapture log;
	const size_t before = KxGui::GetNumSVGTextures();
	Graphics::Texture *icons = KxGui::RenderSVG(r, "icons/kxgui_icons.svg", 64, 32);
	ASSERT_NE(icons, nullptr);
	EXPECT_EQ(icons->GetDescriptor().dataSize.x, 64.0f);
	Graphics::Texture *missing = KxGui::RenderSVG(r, "icons/none.svg", 8, 8);
	ASSERT_NE(missing, nullptr);
	EXPECT_EQ(log.Count("icons/none.svg"), 1);
	EXPECT_EQ(KxGui::RenderSVG(r, "icons/kxgui_icons.svg", 0, 8), nullptr);
	// Sizes beyond the renderer's largest texture (a script's 20000 x 20000 would take 1.6 GB) are
	// refused, naming the file, before anything is allocated.
	const int largest = r->GetMaxTextureSize();
	for (const auto &[w, h] : { std::pair { largest + 1, 1 }, std::pair { 1, largest + 1 }, std::pair { 20000, 20000 } }) {
		SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
		TestSupport::LogCapture big;
		EXPECT_EQ(KxGui::RenderSVG(r, "icons/kxgui_icons.svg", w, h), nullptr);
		EXPECT_EQ(big.Count("icons/kxgui_icons.svg at " + std::to_string(w) + "x" + std::to_string(h) + ": larger than the largest texture"), 1);
	}
	EXPECT_NE(KxGui::RenderSVG(r, "icons/kxgui_icons.svg", largest, 1), nullptr) << "the largest size itself is taken";
	EXPECT_EQ(KxGui::GetNumSVGTextures(), before + 3);
	KxGui::ReleaseSVGTextures();
	EXPECT_EQ(KxGui::GetNumSVGTextures(), 0u);
}

TEST(KxGuiInstanceGL, MissingGlyphsAreBakedFromTheNextFrame)
{
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
	Frame(ui);
	ImFont *font = ui->GetFont("orvalline", 14);
	ASSERT_NE(font, nullptr);
	ASSERT_EQ(font->FindGlyphNoFallback(0x0101), nullptr); // outside the default range

	ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
	ui->NewFrame();
	ImGui::PushFont(font);
	ui->Text("b\xC4\x81\xC4\x81"); // "b" and U+0101 twice
	ImGui::PopFont();
	EXPECT_EQ(ui->GetNumMissingGlyphs(), 1u);
	ui->Render();
	GLTest::FinishFrame(GLTest::GetRenderer());

	Frame(ui); // requests the codepoint and rebuilds the atlas
	ImFont *grown = ui->GetFont("orvalline", 14);
	ASSERT_NE(grown, nullptr);
	EXPECT_NE(grown->FindGlyphNoFallback(0x0101), nullptr);
	EXPECT_EQ(ui->GetNumMissingGlyphs(), 0u);
	const KxGui::FontInstance *inst = ui->GetFontInstance("orvalline", 14);
	ASSERT_NE(inst, nullptr);
	int ranges = 0;
	for (const auto &r : inst->glyphRanges)
		ranges += (r.first == 0x0101 && r.second == 0x0101) ? 1 : 0;
	EXPECT_EQ(ranges, 1);
}

TEST(KxGuiBackendGL, ShaderParameterCommandsDrawNothing)
{
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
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

TEST(KxGuiBackendGL, TheShaderParameterBelongsToItsOneCommand)
{
	using namespace Graphics;
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
	Frame(ui);
	RendererOGL *r = GLTest::GetRenderer();
	KxGui::RendererBackend *backend = ui->GetBackend();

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

	// Four white squares in a row. The second is the one command with a parameter: a depth
	// behind the scene, so the red shows there. The third is in a command ImGui starts itself
	// (the clip rectangle changes), the fourth in another list: both have 0 and lie in front.
	const float fw = float(GLTest::WIDTH), fh = float(GLTest::HEIGHT);
	ImDrawList first(ImGui::GetDrawListSharedData()), second(ImGui::GetDrawListSharedData());
	for (ImDrawList *list : { &first, &second }) {
		list->_ResetForNewFrame();
		list->PushClipRect(ImVec2(0, 0), ImVec2(fw, fh));
		list->PushTextureID(ImGui::GetIO().Fonts->TexID);
	}
	first.AddRectFilled(ImVec2(0, 0), ImVec2(16, 16), IM_COL32_WHITE);
	KxGui::SetShaderParam(&first, 0.25f);
	first.AddRectFilled(ImVec2(16, 0), ImVec2(32, 16), IM_COL32_WHITE);
	first.PushClipRect(ImVec2(0, 0), ImVec2(fw - 1, fh));
	first.AddRectFilled(ImVec2(32, 0), ImVec2(48, 16), IM_COL32_WHITE);
	second.AddRectFilled(ImVec2(48, 0), ImVec2(64, 16), IM_COL32_WHITE);
	ImDrawList *lists[2] = { &first, &second };
	ImDrawData data;
	data.Valid = true;
	data.CmdLists = lists;
	data.CmdListsCount = 2;
	data.DisplaySize = ImVec2(fw, fh);
	data.FramebufferScale = ImVec2(1, 1);
	backend->RenderDrawData(&data);
	ASSERT_EQ(backend->GetDrawCount(), 4u);

	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	const int y = GLTest::HEIGHT - 8;
	EXPECT_EQ(GLTest::PixelAt(sd, 8, y), GLTest::RGB(255, 255, 255));
	EXPECT_EQ(GLTest::PixelAt(sd, 24, y), GLTest::RGB(255, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, 40, y), GLTest::RGB(255, 255, 255));
	EXPECT_EQ(GLTest::PixelAt(sd, 56, y), GLTest::RGB(255, 255, 255));
	GLTest::FinishFrame(r);
}

namespace {

	SDL_Event KeyEvent(Uint32 type, SDL_Scancode code, Uint16 mod)
	{
		SDL_Event e = {};
		e.type = type;
		e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
		e.key.keysym.scancode = code;
		e.key.keysym.sym = SDL_GetKeyFromScancode(code);
		e.key.keysym.mod = mod;
		return e;
	}

} // namespace

TEST(KxGuiInstanceGL, CtrlTabSwitchesNoWindowsButReachesATextField)
{
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
	bool editText = false;
	char buffer[16] = "";
	auto frame = [&](bool focusA) {
		ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
		ui->NewFrame();
		if (focusA)
			ImGui::SetNextWindowFocus();
		ImGui::Begin("A");
		if (editText) {
			if (!ImGui::IsAnyItemActive())
				ImGui::SetKeyboardFocusHere();
			ImGui::InputText("##field", buffer, sizeof(buffer));
		}
		ImGui::End();
		ImGui::Begin("B");
		ImGui::End();
		ui->Render();
		GLTest::FinishFrame(GLTest::GetRenderer());
	};
	auto pressCtrlTab = [&](Uint16 extraMod) {
		SDL_SetModState(SDL_Keymod(KMOD_LCTRL | extraMod));
		ui->ProcessEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_LCTRL, KMOD_LCTRL));
		ui->ProcessEvent(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_TAB, Uint16(KMOD_LCTRL | extraMod)));
	};
	auto release = [&] {
		ui->ProcessEvent(KeyEvent(SDL_KEYUP, SDL_SCANCODE_TAB, KMOD_LCTRL));
		SDL_SetModState(KMOD_NONE);
		ui->ProcessEvent(KeyEvent(SDL_KEYUP, SDL_SCANCODE_LCTRL, KMOD_NONE));
	};

	for (Uint16 shift : { Uint16(KMOD_NONE), Uint16(KMOD_LSHIFT) }) {
		SCOPED_TRACE(shift);
		frame(true);
		frame(true);
		ASSERT_NE(GImGui->NavWindow, nullptr);
		ASSERT_STREQ(GImGui->NavWindow->Name, "A");
		pressCtrlTab(shift);
		EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]);
		for (int i = 0; i < 3; ++i) {
			frame(false);
			EXPECT_EQ(GImGui->NavWindowingTarget, nullptr);
		}
		release();
		frame(false);
		EXPECT_STREQ(GImGui->NavWindow->Name, "A");
		EXPECT_TRUE(ImGui::GetIO().KeyCtrl == false);
	}

	// While a text field takes the keyboard the chord is the field's.
	editText = true;
	for (int i = 0; i < 3; ++i)
		frame(false);
	ASSERT_TRUE(ImGui::GetIO().WantTextInput);
	pressCtrlTab(KMOD_NONE);
	EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]);
	release();
	// Pressed and released between two frames: the field sees the press for one frame, then the
	// release goes in.
	frame(false);
	EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]);
	frame(false);
	EXPECT_FALSE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]);
	editText = false;
	frame(false);
}

namespace {

	// The columns of a dump's top rows split into glyphs: runs of columns with lit pixels.
	struct Glyph {
		int x0, x1; // columns, inclusive
		std::vector<bool> rows; // per row of the band: any lit pixel
		int lit = 0;
	};

	std::vector<Glyph> GlyphsInBand(const Graphics::ScreendumpState &sd, int rows)
	{
		auto lit = [&](int x, int y) { return GLTest::PixelAt(sd, x, GLTest::HEIGHT - 1 - y)[0] > 100; };
		std::vector<Glyph> out;
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			bool any = false;
			for (int y = 0; y < rows; ++y)
				any = any || lit(x, y);
			if (!any)
				continue;
			if (out.empty() || out.back().x1 != x - 1)
				out.push_back({ x, x, std::vector<bool>(size_t(rows), false), 0 });
			Glyph &g = out.back();
			g.x1 = x;
			for (int y = 0; y < rows; ++y)
				if (lit(x, y)) {
					g.rows[size_t(y)] = true;
					++g.lit;
				}
		}
		return out;
	}

	// Whether the lit rows of a glyph have a dark row between two lit ones (a separate mark).
	bool HasGap(const Glyph &g)
	{
		int first = -1, last = -1;
		for (int y = 0; y < int(g.rows.size()); ++y)
			if (g.rows[size_t(y)]) {
				if (first < 0)
					first = y;
				last = y;
			}
		for (int y = first; y >= 0 && y <= last; ++y)
			if (!g.rows[size_t(y)])
				return true;
		return false;
	}

} // namespace

TEST(KxGuiInstanceGL, ScriptTextShowsItsMissingGlyphsWithinTwoFrames)
{
	using namespace Graphics;
	const FreshInstance fresh;
	KxGui::Instance *ui = fresh.Get();
	Lua::Init(nullptr);
	KxGui::Lua::Init();
	lua_State *l = Lua::manager->GetLuaState();
	// U+0100 (A with macron) and U+20AC (euro sign): outside the font's default range.
	const char *chunk = "local handlers = ... local ui = require('KxGui') handlers.frame = function(dt) "
						"ui.SetNextWindowPos(Vector2(0, 0), 'Always') "
						"ui.SetNextWindowSize(Vector2(64, 48), 'Always') "
						"ui.PushStyleVar('WindowPadding', Vector2(0, 0)) "
						"ui.Begin('G', {'NoDecoration', 'NoBackground', 'NoSavedSettings'}) "
						"ui.Text('\xC4\x80 \xE2\x82\xAC') "
						"ui.End() ui.PopStyleVar(1) end";
	ASSERT_EQ(luaL_loadstring(l, chunk), LUA_OK) << lua_tostring(l, -1);
	KxGui::GetHandlers().PushCopyToStack();
	ASSERT_EQ(lua_pcall(l, 1, 0, 0), LUA_OK) << lua_tostring(l, -1);

	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt(r->CreateRenderTarget(
		RenderTargetDesc(GLTest::WIDTH, GLTest::HEIGHT, RGBA_8888, DEPTH_FLOAT, true, 0)));
	auto frame = [&](ScreendumpState &shot) {
		r->SetRenderTarget(rt.get());
		r->SetViewport(ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		ImGui::GetIO().DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
		ui->NewFrame();
		KxGui::RunHandler(1.0 / 60.0, "frame");
		ui->Render();
		ASSERT_TRUE(r->Screendump(shot));
		GLTest::FinishFrame(r);
	};
	ScreendumpState before, after;
	{
		ImFont *font = ui->GetFont("orvalline", 14);
		ASSERT_TRUE(!font || (!font->FindGlyphNoFallback(0x0100) && !font->FindGlyphNoFallback(0x20AC)));
	}
	frame(before);
	ImFont *font = ui->GetFont("orvalline", 14);
	ASSERT_NE(font, nullptr);
	ASSERT_NE(font->FindGlyphNoFallback(0xFFFD), nullptr); // the fallback drawn meanwhile
	frame(after);
	font = ui->GetFont("orvalline", 14);
	EXPECT_NE(font->FindGlyphNoFallback(0x0100), nullptr);
	EXPECT_NE(font->FindGlyphNoFallback(0x20AC), nullptr);

	// The first frame shows the fallback glyph twice: two marks of the same size.
	const std::vector<Glyph> fallback = GlyphsInBand(before, 18);
	ASSERT_EQ(fallback.size(), 2u);
	EXPECT_EQ(fallback[0].x1 - fallback[0].x0, fallback[1].x1 - fallback[1].x0);
	EXPECT_FALSE(HasGap(fallback[0]));
	// The second shows the letters: the macron floats above its A, and the euro sign is a
	// mark unlike the fallback.
	const std::vector<Glyph> glyphs = GlyphsInBand(after, 18);
	ASSERT_EQ(glyphs.size(), 2u);
	EXPECT_TRUE(HasGap(glyphs[0]));
	EXPECT_FALSE(HasGap(glyphs[1]));
	EXPECT_NE(glyphs[1].lit, fallback[1].lit);
	EXPECT_NE(glyphs[1].x1 - glyphs[1].x0, fallback[1].x1 - fallback[1].x0);

	KxGui::Lua::Uninit();
	Lua::Uninit();
}
