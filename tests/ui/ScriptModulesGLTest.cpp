// The UI's script objects drawn for real: a generated face, a spinning model and the radar's
// rings, each through ImGui and the UI renderer backend into an off-screen target that is read
// back (a screenshot) and checked pixel by pixel.

#include "support/TestData.h"
#include "support/GLFixture.h"
#include "core/JobSet.h"
#include "core/SyncJobQueue.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/ModelCache.h"
#include "ui/Face.h"
#include "ui/FaceParts.h"
#include "ui/Image.h"
#include "ui/ModelSpinner.h"
#include "ui/RadarWidget.h"
#include "ui/Lua.h"
#include "ui/PerfInfo.h"
#include "ui/RendererBackend.h"
#include "ui/ScriptServices.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>

namespace {

	constexpr int SIZE = 320;
	using Rgb = std::array<int, 3>;

	// An ImGui context and renderer backend of their own (the current context is restored after
	// each test), drawing into a SIZE x SIZE target.
	class ScriptModulesGL : public ::testing::Test {
	protected:
		static void SetUpTestSuite()
		{
			r = GLTest::GetRenderer();
			ImGuiContext *previous = ImGui::GetCurrentContext();
			context = ImGui::CreateContext();
			ImGui::SetCurrentContext(context);
			ImGui::GetIO().IniFilename = nullptr;
			backend = new KxGui::RendererBackend(r);
			backend->Init();
			backend->CreateFontsTexture();
			target.reset(r->CreateRenderTarget(Graphics::RenderTargetDesc(SIZE, SIZE, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, 0)));
			ImGui::SetCurrentContext(previous);
		}
		static void TearDownTestSuite()
		{
			ImGuiContext *previous = ImGui::GetCurrentContext();
			ImGui::SetCurrentContext(context);
			backend->Shutdown();
			delete backend;
			target.reset();
			ImGui::DestroyContext(context);
			ImGui::SetCurrentContext(previous == context ? nullptr : previous);
		}
		void SetUp() override
		{
			previous = ImGui::GetCurrentContext();
			ImGui::SetCurrentContext(context);
		}
		void TearDown() override { ImGui::SetCurrentContext(previous); }

		// One frame: body runs inside a full-size window without padding or background over a
		// blue screen; the result is read back.
		Graphics::ScreendumpState Draw(const std::function<void()> &body, float dt = 1.0f / 60.0f)
		{
			r->SetRenderTarget(target.get());
			r->SetViewport(Graphics::ViewportExtents(0, 0, SIZE, SIZE));
			r->ClearScreen(Color(0, 0, 255, 255), true);
			r->BeginFrame();
			ImGuiIO &io = ImGui::GetIO();
			io.DisplaySize = ImVec2(SIZE, SIZE);
			io.DeltaTime = dt;
			ImGui::NewFrame();
			ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
			ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(SIZE, SIZE));
			ImGui::Begin("modules", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
			body();
			ImGui::End();
			ImGui::PopStyleVar(2);
			ImGui::Render();
			r->SetViewport(Graphics::ViewportExtents(0, 0, SIZE, SIZE));
			backend->RenderDrawData(ImGui::GetDrawData());
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			r->SetRenderTarget(nullptr);
			GLTest::FinishFrame(r);
			return sd;
		}

		// The pixel at (x, y) from the top-left.
		static Rgb At(const Graphics::ScreendumpState &sd, int x, int y) { return GLTest::PixelAt(sd, x, SIZE - 1 - y); }

		static bool Near(const Rgb &a, const Rgb &b, int tolerance)
		{
			for (int i = 0; i < 3; ++i)
				if (std::abs(a[i] - b[i]) > tolerance)
					return false;
			return true;
		}

		static inline Graphics::RendererOGL *r = nullptr;
		static inline ImGuiContext *context = nullptr;
		static inline KxGui::RendererBackend *backend = nullptr;
		static inline std::unique_ptr<Graphics::RenderTarget> target;
		ImGuiContext *previous = nullptr;
	};

	const Rgb Blue { 0, 0, 255 };

} // namespace

TEST_F(ScriptModulesGL, AFaceIsComposedFromTheShippedPartsAndDrawn)
{
	SyncJobQueue queue;
	{
		JobSet jobs(&queue);
		FaceParts::Init(&jobs);
		queue.RunJobs(100000);
		queue.FinishJobs();
	}
	ASSERT_EQ(FaceParts::NumSpecies(), 1);
	FaceParts::FaceDescriptor d;
	d.species = d.race = d.gender = d.head = d.eyes = d.nose = d.mouth = d.hairstyle = d.accessories = d.clothes = d.armour = 0;

	RefCountedPtr<KxGui::Face> face(new KxGui::Face(r, d, 7));
	EXPECT_EQ(face->GetSeed(), 7u);
	ASSERT_TRUE(face->GetTexture());
	EXPECT_NEAR(face->GetTextureSize().x, 295.0 / 512.0, 1e-6);
	EXPECT_NEAR(face->GetTextureSize().y, 285.0 / 512.0, 1e-6);

	auto show = [&](KxGui::Face *f) {
		return Draw([&] {
			const vector2d uv = f->GetTextureSize();
			ImGui::Image(static_cast<ImTextureID>(f->GetTexture()), ImVec2(295, 285), ImVec2(0, 0), ImVec2(float(uv.x), float(uv.y)));
		});
	};
	Graphics::ScreendumpState sd = show(face.Get());
	EXPECT_TRUE(Near(At(sd, 5, 5), Rgb { 20, 30, 41 }, 4)) << "background";
	EXPECT_TRUE(Near(At(sd, 100, 100), Rgb { 230, 190, 160 }, 4)) << "head";
	EXPECT_TRUE(Near(At(sd, 112, 56), Rgb { 40, 80, 200 }, 4)) << "left eye";
	EXPECT_TRUE(Near(At(sd, 147, 165), Rgb { 180, 40, 40 }, 4)) << "mouth";
	EXPECT_TRUE(Near(At(sd, 147, 20), Rgb { 90, 50, 20 }, 4)) << "hair";
	EXPECT_TRUE(Near(At(sd, 147, 270), Rgb { 40, 140, 70 }, 4)) << "clothes";
	EXPECT_EQ(At(sd, 305, 5), Blue); // beside the portrait

	// The same descriptor in armour: helmet and suit over hair and clothes, eyes still showing.
	d.armour = 1;
	RefCountedPtr<KxGui::Face> armoured(new KxGui::Face(r, d, 7));
	sd = show(armoured.Get());
	EXPECT_TRUE(Near(At(sd, 147, 270), Rgb { 150, 150, 170 }, 4)) << "suit";
	EXPECT_TRUE(Near(At(sd, 147, 20), Rgb { 150, 150, 170 }, 4)) << "helmet";
	EXPECT_TRUE(Near(At(sd, 112, 56), Rgb { 40, 80, 200 }, 4)) << "eye through the visor";
	FaceParts::Uninit();
}

TEST_F(ScriptModulesGL, ImagesOfOneFileShareATextureAndKnowTheirSize)
{
	TestSupport::TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	FileSystem::gameDataFiles.PrependSource(&source);
	std::vector<uint8_t> px(300 * 200 * 4, 255);
	dir.Write("icons/uitest_300x200.png", GraphicsTest::MakePng(300, 200, 6, px));
	RefCountedPtr<KxGui::Image> a(new KxGui::Image(r, "icons/uitest_300x200.png"));
	RefCountedPtr<KxGui::Image> b(new KxGui::Image(r, "icons/uitest_300x200.png"));
	ASSERT_TRUE(a->GetTexture());
	EXPECT_EQ(a->GetTexture(), b->GetTexture());
	EXPECT_EQ(a->GetSize(), vector2d(300, 200));
	EXPECT_NEAR(a->GetUv().x, 300.0 / 512.0, 1e-6);
	EXPECT_NEAR(a->GetUv().y, 200.0 / 256.0, 1e-6);

	// The same through the script classes.
	Lua::Init(nullptr);
	KxGui::Lua::Init();
	KxGui::GetScriptServices().renderer.Fill("ScriptModulesGLTest", r);
	lua_State *l = Lua::manager->GetLuaState();
	const char *chunk = R"(
		local M = require('KxGui').Modules
		local a, b = M.Image.New('icons/uitest_300x200.png'), M.Image.New('icons/uitest_300x200.png')
		same = a.id == b.id and type(a.id) == 'userdata'
		size, uv = tostring(a.size), a.uv
		local face = M.Face.New({ FEATURE_SPECIES = 0, FEATURE_ARMOUR = 0 }, 99)
		faceSize = face.textureSize
		faceId = face.textureId ~= nil
	)";
	ASSERT_EQ(luaL_dostring(l, chunk), LUA_OK) << lua_tostring(l, -1);
	auto global = [&](const char *name) {
		lua_getglobal(l, name);
		std::string text = luaL_tolstring(l, -1, nullptr);
		lua_pop(l, 2);
		return text;
	};
	EXPECT_EQ(global("same"), "true");
	EXPECT_EQ(global("size"), "Vector2(300, 200)");
	EXPECT_EQ(global("faceId"), "true");
	EXPECT_NE(global("faceSize"), "Vector2(0, 0)");
	KxGui::GetScriptServices().Clear();
	KxGui::Lua::Uninit();
	Lua::Uninit();
	FileSystem::gameDataFiles.RemoveSource(&source);
	r->RemoveCachedTexture("ui", "icons/uitest_300x200.png");
}

TEST_F(ScriptModulesGL, ASpinningModelIsDrawnAndTurns)
{
	// The shipped hull's low-detail mesh in a flat-coloured material of its own: the shipped ship
	// also carries thrusters and navigation lights, whose shaders this program does not have.
	TestSupport::TempDir dir;
	FileSystem::FileSourceFS source(dir.Path());
	FileSystem::gameDataFiles.PrependSource(&source);
	std::ifstream mesh(KX_SOURCE_DIR "/data/models/ships/kestrel/kestrel_lod0.obj");
	dir.Write("models/uitest/kestrel_lod0.obj", std::string(std::istreambuf_iterator<char>(mesh), {}));
	dir.Write("models/uitest/uispin.model", "version 2\nmaterial 'hull' {\n\tdiffuse 0.9 0.6 0.2\n\tshader 'unlit'\n}\n"
											"lod 100 {\n\tmesh 'kestrel_lod0.obj'\n}\n");
	ModelCache models(r);
	SceneGraph::Model *model = models.FindModel("uispin");
	FileSystem::gameDataFiles.RemoveSource(&source);
	ASSERT_TRUE(model);
	KxGui::ModelSpinner spinner;
	spinner.SetSize(256, 256);
	spinner.SetModel(model, nullptr, 0);
	ASSERT_TRUE(spinner.GetModel());

	auto frame = [&](float dt) {
		return Draw([&] {
			spinner.Render(r, dt);
			spinner.DrawImage();
		},
			dt);
	};
	auto modelPixels = [&](const Graphics::ScreendumpState &sd) {
		int n = 0;
		for (int y = 0; y < 256; ++y)
			for (int x = 0; x < 256; ++x)
				n += At(sd, x, y) != Blue;
		return n;
	};

	const Graphics::ScreendumpState first = frame(1.0f / 60.0f);
	ASSERT_TRUE(spinner.GetResolveTarget());
	const int shown = modelPixels(first);
	EXPECT_GT(shown, 256 * 256 / 20) << "the model covers a fair part of the image";
	EXPECT_LT(shown, 256 * 256) << "around it the image is clear";
	EXPECT_EQ(At(first, 1, 1), Blue);
	EXPECT_EQ(At(first, 300, 300), Blue); // outside the image

	// A frame draws the model as turned so far, then turns it by the frame's time: after a
	// frame of half a second, the next picture shows it half a radian further round.
	const float yaw = spinner.GetYaw();
	frame(0.5f);
	EXPECT_NEAR(spinner.GetYaw(), yaw + 0.5f, 1e-5);
	const Graphics::ScreendumpState second = frame(1.0f / 60.0f);
	int changed = 0;
	for (int y = 0; y < 256; ++y)
		for (int x = 0; x < 256; ++x)
			changed += At(first, x, y) != At(second, x, y);
	EXPECT_GT(changed, 256 * 256 / 50);
	EXPECT_GT(modelPixels(second), 256 * 256 / 20);
}

TEST_F(ScriptModulesGL, RadarRingsFollowTheZoom)
{
	const Rgb Red { 255, 0, 0 };
	KxGui::RadarWidget radar;
	radar.SetSize(vector2d(300, 450)); // radii (148, 148): a circle
	radar.SetMinZoom(1000);
	radar.SetMaxZoom(100000);
	auto draw = [&](float zoom) {
		radar.SetZoom(zoom);
		return Draw([&] {
			ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(1, 0, 0, 1));
			ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 1, 0, 1));
			ImGui::SetCursorScreenPos(ImVec2(10, -65)); // centre at (160, 160)
			radar.Draw();
			ImGui::PopStyleColor(2);
		});
	};
	// Along the ray at 22.5 degrees from straight down, between two spokes.
	auto onRay = [](double d) { return std::pair<int, int>(int(160 + 0.38268 * d), int(160 + 0.92388 * d)); };
	auto greenNear = [&](const Graphics::ScreendumpState &sd, double d) {
		const auto [x, y] = onRay(d);
		for (int dy = -1; dy <= 1; ++dy)
			for (int dx = -1; dx <= 1; ++dx) {
				const Rgb p = At(sd, x + dx, y + dy);
				if (p[1] > 150 && p[0] < 100)
					return true;
			}
		return false;
	};
	auto at = [&](const Graphics::ScreendumpState &sd, double d) {
		const auto [x, y] = onRay(d);
		return At(sd, x, y);
	};

	Graphics::ScreendumpState sd = draw(4000); // rings of 1, 2 and 4 km at radii 37, 74 and 148
	EXPECT_EQ(radar.GetCenter().x, 160.0);
	EXPECT_TRUE(greenNear(sd, 37));
	EXPECT_TRUE(greenNear(sd, 74));
	EXPECT_TRUE(greenNear(sd, 148)); // the rim
	EXPECT_EQ(at(sd, 55), Red);
	EXPECT_EQ(at(sd, 100), Red);
	EXPECT_EQ(at(sd, 158), Blue); // outside

	sd = draw(20000); // 2, 4, 8 and 16 km at radii 14.8, 29.6, 59.2 and 118.4
	EXPECT_TRUE(greenNear(sd, 59.2));
	EXPECT_TRUE(greenNear(sd, 118.4));
	EXPECT_EQ(at(sd, 74), Red);
	EXPECT_EQ(at(sd, 37), Red);
}

TEST_F(ScriptModulesGL, DebugWindowIsDrawnWithTheRendererFigures)
{
	PerfInfo perf(r);
	perf.UpdateFrameInfo(50, 60);
	for (int i = 0; i < 20; ++i)
		perf.Update(0.02f);
	Draw([&] { perf.Draw(); }); // a new window sizes itself in its first frame
	int vertices = 0;
	Draw([&] {
		perf.Draw();
		// The title carries the frame rate and the recent frame time.
		ImGuiWindow *w = ImGui::FindWindowByName("Debug Tools | 50.0 fps (20.0 ms)###Performance");
		ASSERT_NE(w, nullptr);
		EXPECT_FALSE(w->SkipItems);
		vertices = w->DrawList->VtxBuffer.Size;
	});
	EXPECT_GT(vertices, 100); // frame, title, text and plot
}
