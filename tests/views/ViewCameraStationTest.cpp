// The camera lights a body inside a station with the station's own light: grey, as strong as the
// station says, the stars' light and the ambient giving way by the same measure. Only the stations
// the frame collected to draw give it.

#include "../station/StationTestSupport.h"

#include "graphics/dummy/RendererDummy.h"
#include "views/ViewCamera.h"

#include <gtest/gtest.h>

using namespace StationTest;
using namespace WorldTest;

namespace {

	class AmbientRenderer : public Graphics::RendererDummy {
	public:
		bool SetAmbientColor(const Color &c) override
		{
			ambient = c;
			return true;
		}
		Color ambient = Color::BLANK;
	};

	class ViewCameraStation : public StationFixture {
	protected:
		void SetUp() override
		{
			StationFixture::SetUp();
			SpaceStation::Init();
			MakeSpace();
		}
	};

} // namespace

TEST_F(ViewCameraStation, InteriorLightReplacesTheAmbientInsideAStation)
{
	RefCountedPtr<SystemBody> port = MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	auto *station = new SpaceStation(port.Get());
	station->SetFrame(space->GetRootFrame());
	space->AddBody(station);
	auto *ship = new BareBody(PhysicsObjectType::SHIP);
	ship->SetFrame(space->GetRootFrame());
	space->AddBody(ship);

	AmbientRenderer renderer;
	RefCountedPtr<CameraContext> context(new CameraContext(800.0f, 600.0f, 60.0f, 1.0f, 1e8f));
	context->SetCameraFrame(space->GetRootFrame());
	ViewCamera camera(context, &renderer);
	camera.SetSpace(space.get());

	struct Case {
		const char *what;
		vector3d pos;
		bool stationInteriors;
		Color ambient;
	};
	// Open space: 255 × 0.05. Half-way (15 m outside the interior's capsule of radius 20): grey
	// 128 at half strength over half the open-space white, times 0.05 × 0.5 + 0.5.
	const Case cases[] = {
		{ "inside the interior", vector3d(0, 0, 10), true, Color(128, 128, 128, 255) },
		{ "15 m outside the interior", vector3d(35, 0, 0), true, Color(100, 100, 100, 255) },
		{ "beyond 30 m of the interior", vector3d(51, 0, 0), true, Color(12, 12, 12, 255) },
		{ "inside, the caller asks for no interiors", vector3d(0, 0, 10), false, Color(12, 12, 12, 255) },
	};
	// Lit while a frame is drawn, from the stations that frame collected.
	const auto ambientOf = [&](const vector3d &pos, bool stationInteriors) {
		ship->SetPosition(pos);
		renderer.ambient = Color::BLANK;
		context->BeginFrame();
		camera.Update();
		camera.CalcLighting(ship, false, stationInteriors);
		context->EndFrame();
		return renderer.ambient;
	};
	context->SetCameraPosition(vector3d(0.0, 0.0, 5000.0)); // looking at the station along -z
	for (const Case &c : cases)
		EXPECT_EQ(ambientOf(c.pos, c.stationInteriors), c.ambient) << c.what;
	ASSERT_EQ(camera.GetSpaceStations().size(), 1u);

	// Looking away, the frame draws no station: a ship inside one is lit as in open space.
	context->SetCameraPosition(vector3d(0.0, 0.0, -5000.0));
	EXPECT_EQ(ambientOf(vector3d(0, 0, 10), true), Color(12, 12, 12, 255));
	EXPECT_TRUE(camera.GetSpaceStations().empty());
}
