#pragma once
// What the camera, ship view and cockpit tests share: a camera placement that records what the
// controllers write, a game context that loads the project's models without a window, and a
// model body to stand for the player's ship.

#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "lang/Lang.h"
#include "core/matrix3x3.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "world/CameraPlacement.h"
#include "world/DynamicBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace CameraTest {

	// The project's data folder (models, core texts) for the length of one test: other tests of
	// this program read "ships/" from folders of their own and must not see the project's.
	class ProjectData {
	public:
		ProjectData() :
			m_source(std::string(KX_SOURCE_DIR) + "/data")
		{
			FileSystem::gameDataFiles.AppendSource(&m_source);
			static bool lang = [] {
				Lang::MakeCore(Lang::GetResource("core", "en"));
				return true;
			}();
			(void)lang;
		}
		~ProjectData() { FileSystem::gameDataFiles.RemoveSource(&m_source); }
		ProjectData(const ProjectData &) = delete;
		ProjectData &operator=(const ProjectData &) = delete;

	private:
		FileSystem::FileSourceFS m_source;
	};

	class FakePlacement : public CameraPlacement {
	public:
		explicit FakePlacement(float fov = 60.0f) :
			fov(fov) {}
		void SetCameraFrame(FrameId f) override { frame = f; }
		void SetCameraPosition(const vector3d &p) override { pos = p; }
		void SetCameraOrient(const matrix3x3d &m) override { orient = m; }
		void SetFieldOfView(float degrees) override { fov = degrees; }
		float GetFovAng() const override { return fov; }

		FrameId frame = kNoFrame;
		vector3d pos;
		matrix3x3d orient = matrix3x3d::Identity();
		float fov;
	};

	// Loads the project's models with a renderer that draws nothing.
	class ModelContext : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(&renderer, false, false);
			SceneGraph::Model *m = nullptr;
			try {
				m = loader.LoadModel(name);
			} catch (...) {
			}
			if (!m)
				return nullptr;
			models[name].reset(m);
			return m;
		}
		Graphics::RendererDummy renderer;
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	// A dynamic body drawn by nobody: the ship the cameras look at.
	class TestShip : public DynamicBody {
	public:
		explicit TestShip(const char *model = nullptr)
		{
			if (model)
				SetModel(model);
		}
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
		void Place(const vector3d &pos, const matrix3x3d &orient)
		{
			SetPosition(pos);
			SetOrient(orient);
			SetInterpTransform(pos, orient);
		}
	};

	// Installs the model context with a frame time; leaves the frame table empty.
	class Fixture : public ::testing::Test {
	protected:
		void SetUp() override
		{
			data = std::make_unique<ProjectData>();
			context.frameTime = 1.0f / 60.0f;
			GameContext::Set(&context);
			root = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1e30);
		}
		void TearDown() override
		{
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
			data.reset();
		}

		std::unique_ptr<ProjectData> data;
		ModelContext context;
		FrameId root = kNoFrame;
	};

	inline void ExpectNear(const matrix3x3d &a, const matrix3x3d &b, double tolerance, const char *what)
	{
		for (int i = 0; i < 9; ++i)
			EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
	}

	inline void ExpectNear(const vector3d &a, const vector3d &b, double tolerance, const char *what)
	{
		EXPECT_NEAR(a.x, b.x, tolerance) << what;
		EXPECT_NEAR(a.y, b.y, tolerance) << what;
		EXPECT_NEAR(a.z, b.z, tolerance) << what;
	}

} // namespace CameraTest
