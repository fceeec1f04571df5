#include "filesystem/FileSystem.h"
#include "graphics/Graphics.h"
#include "graphics/RenderTarget.h"
#include "graphics/dummy/RendererDummy.h"

#include "support/ChildScenario.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <memory>
#include <stdexcept>

using namespace Graphics;

namespace {
	// A headless renderer that remembers the state the tickets save and restore.
	class StatefulRenderer : public RendererDummy {
	public:
		RenderTarget *GetRenderTarget() override { return rt; }
		bool SetRenderTarget(RenderTarget *t) override
		{
			rt = t;
			return true;
		}
		bool SetViewport(ViewportExtents v) override
		{
			viewport = v;
			return true;
		}
		ViewportExtents GetViewport() const override { return viewport; }
		bool SetTransform(const matrix4x4f &m) override
		{
			transform = m;
			return true;
		}
		matrix4x4f GetTransform() const override { return transform; }
		bool SetProjection(const matrix4x4f &m) override
		{
			projection = m;
			return true;
		}
		matrix4x4f GetProjection() const override { return projection; }
		void PushState() override { ++pushes; }
		void PopState() override { ++pops; }

		RenderTarget *rt = nullptr;
		ViewportExtents viewport { 0, 0, 640, 480 };
		matrix4x4f transform = matrix4x4f::Identity();
		matrix4x4f projection = matrix4x4f::Identity();
		int pushes = 0, pops = 0;
	};
} // namespace

TEST(Renderer, StateTicketRestoresAllFourAfterChanges)
{
	StatefulRenderer r;
	std::unique_ptr<RenderTarget> a(r.CreateRenderTarget(RenderTargetDesc(8, 8, RGBA_8888, 0, false)));
	std::unique_ptr<RenderTarget> b(r.CreateRenderTarget(RenderTargetDesc(4, 4, RGBA_8888, 0, false)));
	r.SetRenderTarget(a.get());
	const matrix4x4f t = matrix4x4f::Translation(1, 2, 3);
	const matrix4x4f p = matrix4x4f::ScaleMatrix(2);
	r.SetTransform(t);
	r.SetProjection(p);
	{
		Renderer::StateTicket ticket(&r);
		EXPECT_EQ(r.pushes, 1);
		r.SetRenderTarget(b.get());
		r.SetViewport(ViewportExtents(1, 1, 2, 2));
		r.SetTransform(matrix4x4f::Identity());
		r.SetProjection(matrix4x4f::Identity());
		{
			Renderer::MatrixTicket inner(&r);
			r.SetTransform(p);
		}
		EXPECT_EQ(r.transform, matrix4x4f::Identity());
	}
	EXPECT_EQ(r.pops, 1);
	EXPECT_EQ(r.rt, a.get());
	EXPECT_EQ(r.viewport, ViewportExtents(0, 0, 640, 480));
	EXPECT_EQ(r.transform, t);
	EXPECT_EQ(r.projection, p);
}

TEST(Renderer, TextureCacheHoldsOneReferencePerEntry)
{
	auto r = std::make_unique<RendererDummy>();
	RefCountedPtr<Texture> first(r->CreateTexture(TextureDescriptor()));
	RefCountedPtr<Texture> second(r->CreateTexture(TextureDescriptor()));
	r->AddCachedTexture("model", "a.png", first.Get());
	EXPECT_EQ(first->GetRefCount(), 2);
	EXPECT_EQ(r->GetCachedTexture("model", "a.png"), first.Get());
	// The type separates name spaces.
	EXPECT_EQ(r->GetCachedTexture("ui", "a.png"), nullptr);

	// Replacing releases the old texture's reference; re-adding the same one keeps it alive.
	r->AddCachedTexture("model", "a.png", second.Get());
	EXPECT_EQ(first->GetRefCount(), 1);
	EXPECT_EQ(second->GetRefCount(), 2);
	r->AddCachedTexture("model", "a.png", second.Get());
	EXPECT_EQ(second->GetRefCount(), 2);

	r->AddCachedTexture("ui", "a.png", first.Get());
	r->RemoveCachedTexture("model", "a.png");
	EXPECT_EQ(second->GetRefCount(), 1);
	EXPECT_EQ(r->GetNumCachedTextures(), 1u);
	// Destroying the renderer releases what the cache still holds.
	r.reset();
	EXPECT_EQ(first->GetRefCount(), 1);
}

// What the field of view is before anything sets it can only be seen once in a process, and
// setting it cannot be undone: both are looked at in a fresh run of this program, so that this
// process keeps its field of view and the test passes in any order and when run again.
TEST(Renderer, FovFactorIsOneUntilFirstSet)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			const float startFactor = GetFovFactor();
			const float startFov = GetFov();
			SetFov(90.0f);
			std::fprintf(stderr, "start %g %g, set %.5f %g\n", double(startFactor), double(startFov), double(GetFovFactor()), double(GetFov()));
			std::exit(0);
		},
		::testing::ExitedWithCode(0), "start 1 85, set 2.00000 90");
}

TEST(Renderer, RendererNames)
{
	EXPECT_STREQ(RendererNameFromType(RENDERER_DUMMY), "Dummy");
	EXPECT_STREQ(RendererNameFromType(RENDERER_OPENGL), "Opengl 3.x");
	EXPECT_EQ(RendererNameFromType(RendererType(2)), nullptr);
}

TEST(Renderer, ProjectToScreenMapsIntoTheViewport)
{
	StatefulRenderer r;
	r.viewport = ViewportExtents(10, 20, 200, 100);
	// A perspective-shaped matrix: w = -z.
	matrix4x4f proj;
	proj[0] = 1.0f;
	proj[5] = 1.0f;
	proj[10] = -1.0f;
	proj[11] = -1.0f;
	proj[14] = -2.0f;
	r.projection = proj;
	r.transform = matrix4x4f::Translation(0, 0, -2);
	// (1, 0.5, 0) moves to z = -2: clip x = 1, y = 0.5, w = 2.
	const vector3f s = ProjectToScreen(&r, vector3f(1.0f, 0.5f, 0.0f));
	EXPECT_FLOAT_EQ(s.x, 10 + 200 * (0.5f * 0.5f + 0.5f));
	EXPECT_FLOAT_EQ(s.y, 20 + 100 * (0.25f * 0.5f + 0.5f));
	EXPECT_FLOAT_EQ(s.z, -0.5f * (2.0f - 2.0f));
	const vector3d d = ProjectToScreen(&r, vector3d(1.0, 0.5, 0.0));
	EXPECT_DOUBLE_EQ(d.x, s.x);
}

// Init runs once per process and writes into the user folder fixed at start-up: each story runs
// in a fresh process with its own user folder.
namespace {
	const TestSupport::Scenario s_init("graphics-init", [] {
		TestSupport::LogCapture log;
		RendererDummy::RegisterRenderer();
		Settings s;
		s.rendererType = RENDERER_DUMMY;
		s.width = 320;
		s.height = 200;
		std::unique_ptr<Renderer> r(Init(s));
		std::printf("type=%d initialised=%d logged=%d\n", int(r->GetRendererType()), int(IsInitialised()),
			log.Count("Initialized Dummy"));
		try {
			Init(s);
			std::printf("second=returned\n");
		} catch (const std::logic_error &) {
			std::printf("second=refused\n");
		}
		// Shut down as a program does (renderer deleted, then Uninit): one renderer per process
		// still, so a start after it is refused as well.
		r.reset();
		Uninit();
		std::printf("after-uninit initialised=%d\n", int(IsInitialised()));
		try {
			std::unique_ptr<Renderer> again(Init(s));
			std::printf("after-uninit=returned\n");
		} catch (const std::logic_error &) {
			std::printf("after-uninit=refused\n");
		}
		return 0;
	});

	const TestSupport::Scenario s_initMissing("graphics-init-missing", [] {
		Settings s;
		s.rendererType = RENDERER_OPENGL; // nothing registered for it here
		s.width = 320;
		s.height = 200;
		Init(s);
		return 0;
	});

	// Without a display list (SDL's video is not started here) an unset size falls back to a
	// display-less system's 800 x 600 instead of 0 x 0.
	const TestSupport::Scenario s_initSize("graphics-init-size", [] {
		static Settings seen;
		RegisterRenderer(RENDERER_DUMMY, [](const Settings &s) -> Renderer * {
			seen = s;
			return new RendererDummy();
		});
		Settings s;
		s.rendererType = RENDERER_DUMMY;
		s.width = 0;
		s.height = -5;
		s.title = "probe";
		std::unique_ptr<Renderer> r(Init(s));
		std::printf("size=%dx%d title=%s\n", seen.width, seen.height, seen.title);
		return 0;
	});

	TestSupport::ProcessOptions InUserFolder(const TestSupport::TempDir &home)
	{
		home.MakeDir("kestrix");
		TestSupport::ProcessOptions options;
		options.env["HOME"] = home.Path();
		options.env["XDG_DATA_HOME"] = home.Path();
		return options;
	}
} // namespace

TEST(Renderer, InitCreatesTheRegisteredRendererOnceAndWritesTheReport)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult result = TestSupport::RunScenario("graphics-init", InUserFolder(home));
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_NE(result.out.find("type=0 initialised=1 logged=1"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("second=refused"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("after-uninit initialised=1"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("after-uninit=refused"), std::string::npos) << result.out;
	// The dummy's report is empty, but the file is rewritten at every start.
	EXPECT_EQ(home.Read("kestrix/opengl.txt"), std::optional<std::string>(""));
}

TEST(Renderer, InitWithoutACreateFunctionIsFatal)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult result = TestSupport::RunScenario("graphics-init-missing", InUserFolder(home));
	EXPECT_EQ(result.exitCode, 1);
	EXPECT_NE((result.out + result.err).find("Failed to set video mode"), std::string::npos) << result.out << result.err;
	EXPECT_FALSE(home.Exists("kestrix/opengl.txt"));
}

TEST(Renderer, InitWithoutASizeTakesAFallback)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult result = TestSupport::RunScenario("graphics-init-size", InUserFolder(home));
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_NE(result.out.find("size=800x600 title=probe"), std::string::npos) << result.out;
}
