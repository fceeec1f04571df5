// The ambient loops over a fake situation, heard through the mixer: every sample the loops may
// choose is a constant of its own, so one output frame tells which loops play and how loud.

#include "sound/AmbientSounds.h"

#include "SoundFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

using AmbientSounds::BodyInfo;
using AmbientSounds::FlightState;
using AmbientSounds::FrameId;
using AmbientSounds::kNoFrame;
using TestSupport::SoundFixture;

namespace {

	class FakeSituation : public AmbientSounds::Situation {
	public:
		struct Frame {
			FrameId parent = kNoFrame;
			bool rotating = false;
			std::optional<BodyInfo> body;
			bool planet = false;
			double density = 0.0;
		};

		FlightState GetFlightState() const override { return state; }
		bool IsExteriorView() const override { return exterior; }
		sigc::signal<void> *GetCameraChangedSignal() override { return &cameraChanged; }
		bool IsHyperspace() const override { return hyperspace; }
		std::optional<uint32_t> GetSystemSeed() const override { return seed; }
		std::optional<BodyInfo> GetDockedStationBody() const override { return station; }
		FrameId GetPlayerFrame() const override { return playerFrame; }
		vector3d GetPlayerPosition() const override { return position; }
		vector3d GetPlayerVelocity() const override { return velocity; }
		FrameId GetParentFrame(FrameId frame) const override { return frames.at(frame).parent; }
		bool IsRotatingFrame(FrameId frame) const override { return frames.at(frame).rotating; }
		std::optional<BodyInfo> GetFrameSystemBody(FrameId frame) const override { return frames.at(frame).body; }
		bool IsFrameBodyPlanet(FrameId frame) const override { return frames.at(frame).planet; }
		double GetAtmosphericDensity(FrameId frame, double distance) const override
		{
			lastDistance = distance;
			return frames.at(frame).density;
		}

		FlightState state = FlightState::Flying;
		bool exterior = true;
		sigc::signal<void> cameraChanged;
		bool hyperspace = false;
		std::optional<uint32_t> seed;
		std::optional<BodyInfo> station;
		FrameId playerFrame = kNoFrame;
		vector3d position, velocity;
		std::map<FrameId, Frame> frames;
		mutable double lastDistance = -1.0;
	};

	BodyInfo MakeBody(int32_t type, uint32_t seed)
	{
		BodyInfo body;
		body.type = type;
		body.seed = seed;
		return body;
	}

	// Each sample's left and right value; most are the same on both sides.
	const std::map<std::string, std::pair<int16_t, int16_t>> &SampleValues()
	{
		static const std::map<std::string, std::pair<int16_t, int16_t>> values = [] {
			std::map<std::string, std::pair<int16_t, int16_t>> v;
			const char *names[] = { "Large_Station_ambient", "Medium_Station_ambient", "Small_Station_ambient", "Wind",
				"Thunder_1", "Thunder_2", "Thunder_3", "Thunder_4", "Storm", "Rain_Light", "River",
				"RainForestIntroducedNight", "RainForestIntroduced", "NormalForestIntroduced", "RainForestIndigeniusNight",
				"Small_Gas_Giant", "Medium_Gas_Giant", "Large_Gas_Giant", "Very_Large_Gas_Giant" };
			int16_t value = 1000;
			for (const char *name : names) {
				v[name] = { value, value };
				value += 100;
			}
			// The drones of the system-change test, one on each side.
			v["K_Star"] = { 10000, 0 };
			v["G_Star"] = { 0, 10000 };
			// The airflow layers sum to a value that shows which of them play.
			v["airflow01"] = { 1000, 1000 };
			v["airflow02"] = { 2000, 2000 };
			v["airflow03"] = { 4000, 4000 };
			v["airflow04"] = { 8000, 8000 };
			return v;
		}();
		return values;
	}

	class AmbientSoundsTest : public SoundFixture {
	protected:
		static void SetUpTestSuite()
		{
			SoundFixture::SetUpTestSuite();
			std::map<std::string, Sound::Sample> table;
			for (const auto &[name, value] : SampleValues()) {
				constexpr uint32_t frames = 4410;
				Sound::Sample sample;
				sample.length = frames * 2;
				sample.channels = 2;
				sample.data.reset(new int16_t[sample.length]);
				for (uint32_t i = 0; i < frames; ++i) {
					sample.data[2 * i] = value.first;
					sample.data[2 * i + 1] = value.second;
				}
				table.emplace(name, std::move(sample));
			}
			Sound::AddSamples(std::move(table));
		}

		void SetUp() override
		{
			SoundFixture::SetUp();
			AmbientSounds::Init(&situation);
		}

		void TearDown() override
		{
			AmbientSounds::Uninit();
			SoundFixture::TearDown();
		}

		// The output after mixing seconds of sound, left and right.
		static std::pair<int, int> HearAfter(double seconds)
		{
			const std::vector<int16_t> out = Mix(size_t(seconds * Sound::OutputRate) + 1);
			return { out[out.size() - 2], out.back() };
		}

		static double Value(const std::string &name) { return SampleValues().at(name).first; }

		FakeSituation situation;
	};

	constexpr int kTolerance = 3; // truncation and the float ramps

} // namespace

TEST_F(AmbientSoundsTest, DockedPlaysTheStationHumOfTheStationsSeed)
{
	struct Case {
		uint32_t seed;
		bool exterior;
		const char *sample;
		double volume; // 0.3 of the effects volume, half of that in the cockpit
	};
	const Case cases[] = {
		{ 7, true, "Medium_Station_ambient", 0.3 },
		{ 7, false, "Medium_Station_ambient", 0.15 },
		{ 6, true, "Large_Station_ambient", 0.3 },
		{ 8, true, "Small_Station_ambient", 0.3 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.sample);
		Sound::DestroyAllEvents();
		situation.state = FlightState::Docked;
		situation.exterior = c.exterior;
		situation.station = MakeBody(14, c.seed);
		AmbientSounds::Update();
		AmbientSounds::Update(); // still playing: not started again
		EXPECT_NEAR(HearAfter(0).first, Value(c.sample) * c.volume, kTolerance);
	}

	// Undocking fades the hum out at 1.0 per second (from 0.3).
	situation.state = FlightState::Flying;
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(0.1).first, Value("Small_Station_ambient") * 0.2, kTolerance);
	EXPECT_EQ(HearAfter(0.3).first, 0);
}

TEST_F(AmbientSoundsTest, DockedAtAStationWithoutSystemBodyIsSilent)
{
	situation.state = FlightState::Docked;
	AmbientSounds::Update();
	EXPECT_EQ(HearAfter(0).first, 0);
}

TEST_F(AmbientSoundsTest, LandedChoosesBySurfaceLifeAndAir)
{
	struct Case {
		const char *name;
		fixed life, atmosDensity;
		uint32_t seed;
		const char *sample; // null: silence
	};
	const Case cases[] = {
		{ "life 0.5, seed 25", fixed(1, 2), fixed(), 25, "Thunder_1" },
		{ "life 0.5, seed 11", fixed(1, 2), fixed(), 11, "RainForestIndigeniusNight" },
		{ "storm row past the list", fixed(), fixed(8, 10), 7, nullptr },
		{ "storm, seed 17", fixed(), fixed(8, 10), 17, "Storm" },
		{ "thin air", fixed(), fixed(3, 10), 7, "Wind" },
		{ "air exactly 0.5 is no storm", fixed(), fixed(1, 2), 17, "Wind" },
		{ "life 0.2 is no surface", fixed::FromRaw(858993459), fixed(), 1, nullptr },
		{ "life just above 0.2", fixed::FromRaw(858993460), fixed(), 1, "Thunder_1" },
		{ "no air", fixed(), fixed(), 1, nullptr },
	};
	situation.state = FlightState::Landed;
	situation.playerFrame = 5;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Sound::DestroyAllEvents();
		BodyInfo body = MakeBody(20, c.seed);
		body.life = c.life;
		body.atmosDensity = c.atmosDensity;
		situation.frames[5] = { kNoFrame, true, body, true, 1.0 };
		AmbientSounds::Update();
		EXPECT_NEAR(HearAfter(0).first, c.sample ? Value(c.sample) * 0.3 : 0.0, kTolerance);
	}
	situation.playerFrame = kNoFrame; // no frame: nothing
	Sound::DestroyAllEvents();
	AmbientSounds::Update();
	EXPECT_EQ(HearAfter(0).first, 0);
}

TEST_F(AmbientSoundsTest, DroneOfTheNearestStarRisesFromSilence)
{
	// A giant star (no drone of its own) in a frame whose parent frame belongs to a K star; a gas
	// giant of 100 earth masses in another.
	situation.seed = 1001;
	situation.frames[1] = { kNoFrame, false, MakeBody(AmbientSounds::kStarK, 3), false, 0.0 };
	situation.frames[2] = { 1, false, MakeBody(12, 4), false, 0.0 };
	situation.playerFrame = 2;
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(1.0).first, 10000 * 0.05, kTolerance);
	EXPECT_NEAR(HearAfter(6.0).first, 10000 * 0.3, kTolerance);

	Sound::DestroyAllEvents();
	BodyInfo giant = MakeBody(AmbientSounds::kGasGiant, 5);
	giant.mass = fixed::FromInt(100);
	situation.frames[3] = { 1, false, giant, false, 0.0 };
	situation.playerFrame = 3;
	situation.exterior = false;
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(4.0).first, Value("Large_Gas_Giant") * 0.15, kTolerance);

	// Without a drone anywhere up the frames, nothing plays.
	Sound::DestroyAllEvents();
	situation.frames[4] = { kNoFrame, false, MakeBody(12, 6), false, 0.0 };
	situation.playerFrame = 4;
	AmbientSounds::Update();
	EXPECT_EQ(HearAfter(0).first, 0);
}

TEST_F(AmbientSoundsTest, NewSystemFadesTheOldDroneWhileTheNewOneRises)
{
	situation.seed = 2001;
	situation.frames[1] = { kNoFrame, false, MakeBody(AmbientSounds::kStarK, 3), false, 0.0 };
	situation.playerFrame = 1;
	AmbientSounds::Update();
	situation.cameraChanged.emit(); // sets the drone to its full 0.3 at once
	EXPECT_NEAR(HearAfter(0).first, 10000 * 0.3, kTolerance);

	situation.seed = 2002;
	situation.frames[1].body = MakeBody(AmbientSounds::kStarG, 4);
	AmbientSounds::Update();
	const auto [left, right] = HearAfter(1.0);
	EXPECT_NEAR(left, 10000 * 0.2, kTolerance); // the K star's drone, down by 0.1 per second
	EXPECT_NEAR(right, 10000 * 0.05, kTolerance); // the G star's, up by 0.05 per second
	AmbientSounds::Update(); // the same system: no second fade, no second drone
	const auto [leftLater, rightLater] = HearAfter(2.1); // the old drone ended at 3 s
	EXPECT_EQ(leftLater, 0);
	EXPECT_NEAR(rightLater, 10000 * 0.155, kTolerance);
}

TEST_F(AmbientSoundsTest, AirflowLayersFollowSpeedAndDensity)
{
	// A planet's rotating frame without a system body of its own, so no drone joins in.
	situation.frames[7] = { kNoFrame, true, std::nullopt, true, 1.0 };
	situation.playerFrame = 7;
	situation.position = vector3d(0.0, 3.0e6, 4.0e6);
	situation.exterior = false; // v = 0.5

	situation.velocity = vector3d(0.0, 0.0, 2000.0); // t = 1: the first layer full
	AmbientSounds::Update();
	EXPECT_DOUBLE_EQ(situation.lastDistance, 5.0e6);
	EXPECT_NEAR(HearAfter(0).first, 1000 * 0.5, kTolerance);

	situation.velocity = vector3d(0.0, 0.0, 24000.0); // t = 12: all four full
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(0.6).first, 15000 * 0.5, kTolerance);

	situation.velocity = vector3d(0.0, 0.0, 6000.0); // t = 3: layers 1, 2 full, 3 at 0.25, 4 silent
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(0.6).first, (1000 + 2000 + 4000 * 0.25) * 0.5, kTolerance);

	// Out of the atmosphere's frame: every layer fades at 1.0 per second.
	situation.frames[7].rotating = false;
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(0.25).first, (1000 + 2000) * 0.25, kTolerance); // the third was at 0.125
}

TEST_F(AmbientSoundsTest, CameraChangeSetsTheLoopsToTheNewViewsVolume)
{
	situation.state = FlightState::Docked;
	situation.station = MakeBody(14, 7);
	AmbientSounds::Update();
	const double hum = Value("Medium_Station_ambient");
	EXPECT_NEAR(HearAfter(0).first, hum * 0.3, kTolerance);

	situation.exterior = false; // the cockpit
	situation.cameraChanged.emit();
	EXPECT_NEAR(HearAfter(0).first, hum * 0.15, kTolerance);
	situation.exterior = true; // any outside camera, not only the external one
	situation.cameraChanged.emit();
	EXPECT_NEAR(HearAfter(0).first, hum * 0.3, kTolerance);

	AmbientSounds::Uninit(); // disconnected: the signal changes nothing, the loop plays on
	situation.exterior = false;
	situation.cameraChanged.emit();
	EXPECT_NEAR(HearAfter(0).first, hum * 0.3, kTolerance);
	AmbientSounds::Update(); // nor does an update without a situation
	EXPECT_NEAR(HearAfter(0).first, hum * 0.3, kTolerance);
}

TEST_F(AmbientSoundsTest, TakingOffStopsTheSurfaceSoundsOnceClearOfThePlanet)
{
	BodyInfo body = MakeBody(20, 25);
	body.life = fixed(1, 2);
	situation.frames[5] = { kNoFrame, true, body, true, 0.0 };
	situation.playerFrame = 5;
	situation.state = FlightState::Landed;
	AmbientSounds::Update();
	const double thunder = Value("Thunder_1") * 0.3;
	EXPECT_NEAR(HearAfter(0).first, thunder, kTolerance);

	situation.state = FlightState::Flying;
	situation.frames[5].planet = false; // a rotating frame of something else: left playing
	AmbientSounds::Update();
	EXPECT_NEAR(HearAfter(0).first, thunder, kTolerance);
	situation.frames[5].planet = true;
	AmbientSounds::Update();
	EXPECT_EQ(HearAfter(0).first, 0);
}
