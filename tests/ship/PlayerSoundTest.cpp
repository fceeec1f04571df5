// The player's ship's sounds, heard through the mixer on SDL's dummy device: the landing gear,
// hull hits from the environment, the low-hull warning, the alert changes and the two thruster
// loops. Each sample is a constant of its own level, so the mixed output tells which sounds play
// and how loud.

#include "PlayerTestSupport.h"

#include "../sound/SoundFixture.h"

#include "collider/CollisionContact.h"
#include "core/Random.h"

#include <map>
#include <string>
#include <utility>

using namespace PlayerTest;

namespace {

	constexpr int16_t kGearOut = 1000;
	constexpr int16_t kGearIn = 2000;
	constexpr int16_t kHitSmall = 300;
	constexpr int16_t kHitMedium = 600;
	constexpr int16_t kWarning = 4000; // played at half volume
	constexpr int16_t kLarge = 10000;
	constexpr int16_t kSmall = 1000; // played at a tenth of the angular request
	constexpr int16_t kWarmup = 1500;
	constexpr int16_t kJump = 2500;
	constexpr int16_t kAbort = 3500;
	constexpr int16_t kOk = 700;

	class PlayerSoundTests : public PlayerFixture {
	public:
		static void SetUpTestSuite() { TestSupport::SoundFixture::SetUpTestSuite(); }

	protected:
		void SetUp() override
		{
			PlayerFixture::SetUp();
			Sound::Init(nullptr, true); // stops every sound
			Sound::SetMasterVolume(1.0f);
			Sound::SetSfxVolume(1.0f);
			std::map<std::string, Sound::Sample> table;
			for (const auto &[name, level] : { std::pair { "UC_out", kGearOut }, std::pair { "UC_in", kGearIn },
					 std::pair { "Hull_hit_Small", kHitSmall }, std::pair { "Hull_Hit_Medium", kHitMedium },
					 std::pair { "warning", kWarning }, std::pair { "Thruster_large", kLarge },
					 std::pair { "Thruster_Small", kSmall }, std::pair { "test_warmup", kWarmup },
					 std::pair { "test_jump", kJump }, std::pair { "test_abort", kAbort }, std::pair { "OK", kOk } }) {
				Sound::Sample sample;
				sample.length = 200000;
				sample.channels = 1;
				sample.data.reset(new int16_t[sample.length + 1]);
				std::fill_n(sample.data.get(), sample.length + 1, level);
				table.emplace(name, std::move(sample));
			}
			Sound::AddSamples(std::move(table));
		}
		void TearDown() override
		{
			Sound::DestroyAllEvents();
			Player::GetHooks().Clear();
			PlayerFixture::TearDown();
		}
		// The next mixed frame, left and right.
		static std::pair<int, int> Heard()
		{
			const std::vector<int16_t> out = TestSupport::SoundFixture::Mix(1);
			return { out[0], out[1] };
		}
		// Half a second of mixing: a volume ramp of 4 (or 5) per second has arrived by then.
		static std::pair<int, int> HeardAfterRamp()
		{
			TestSupport::SoundFixture::Mix(22050);
			return Heard();
		}
		static void Silence() { Sound::DestroyAllEvents(); }
	};

	void ExpectLevel(const std::pair<int, int> &heard, double left, double right)
	{
		EXPECT_NEAR(heard.first, left, 2.0);
		EXPECT_NEAR(heard.second, right, 2.0);
	}

} // namespace

TEST_F(PlayerSoundTests, TheGearPlaysOutAndInOnlyWhenItChanges)
{
	Player *p = AddPlayer();
	ASSERT_TRUE(p->SetWheelState(true));
	ExpectLevel(Heard(), kGearOut, kGearOut);
	Silence();
	EXPECT_FALSE(p->SetWheelState(true)); // already going down: no change, no sound
	ExpectLevel(Heard(), 0, 0);
	for (int i = 0; i < 60 * 4; ++i)
		Step();
	ASSERT_EQ(p->GetWheelState(), 1.0f);
	Silence();
	ASSERT_TRUE(p->SetWheelState(false));
	ExpectLevel(Heard(), kGearIn, kGearIn);
}

TEST_F(PlayerSoundTests, AlertChangesPlayTheirSounds)
{
	Player *p = AddPlayer();
	using A = ShipAlertStatus;
	struct Case {
		A from, to;
		double level; // both channels
	};
	const Case cases[] = {
		{ A::NONE, A::SHIP_NEARBY, kOk },
		{ A::SHIP_FIRING, A::SHIP_NEARBY, kOk },
		{ A::NONE, A::SHIP_FIRING, kWarning * 0.2 },
		{ A::SHIP_NEARBY, A::MISSILE_DETECTED, kWarning * 0.2 },
		{ A::SHIP_FIRING, A::NONE, 0 }, // cancelled: a line only
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.to));
		p->Ship::SetAlertState(c.from);
		Silence();
		p->SetAlertState(c.to);
		ExpectLevel(Heard(), c.level, c.level);
	}
}

TEST_F(PlayerSoundTests, EnvironmentalDamagePlaysHullHitsByChanceAndSize)
{
	Player *p = AddPlayer();
	const float hullMass = float(p->GetShipType()->hullMass);
	ASSERT_GT(hullMass, 1.0f);
	// 100 or more always hits; at or above the hull mass the hit is the medium one.
	ASSERT_TRUE(p->ApplyEnvironmentalDamage(100.0f));
	ExpectLevel(Heard(), kHitMedium, kHitMedium);
	Silence();
	// Nothing never does.
	for (int i = 0; i < 50; ++i)
		p->ApplyEnvironmentalDamage(0.0f);
	ExpectLevel(Heard(), 0, 0);
	// Below the hull mass a hit, when the chance (amount / 100) gives one, is the small one.
	const float amount = hullMass - 1.0f;
	int hits = 0, quiet = 0;
	for (uint32_t seed = 1; seed <= 200 && (hits < 3 || quiet < 3); ++seed) {
		context.GetRandom().Seed(seed);
		p->SetPercentHull(100.0f);
		p->ApplyEnvironmentalDamage(amount);
		const auto heard = Heard();
		if (heard.first == 0) {
			++quiet;
		} else {
			++hits;
			ExpectLevel(heard, kHitSmall, kHitSmall);
		}
		Silence();
	}
	EXPECT_GE(hits, 3);
	EXPECT_GE(quiet, 3);
}

TEST_F(PlayerSoundTests, DamageWarnsOnlyBelowAQuarterHull)
{
	Player *p = AddPlayer();
	CollisionContact contact;
	p->OnDamage(nullptr, 0.001f, contact);
	ASSERT_GT(p->GetPercentHull(), 25.0f);
	ExpectLevel(Heard(), 0, 0);

	p->SetPercentHull(20.0f);
	ASSERT_LT(p->GetPercentHull(), 25.0f);
	p->OnDamage(nullptr, 0.001f, contact);
	ExpectLevel(Heard(), kWarning / 2, kWarning / 2);
	// An environmental hit on a weak hull warns as well, beside the hit.
	Silence();
	p->ApplyEnvironmentalDamage(100.0f);
	ExpectLevel(Heard(), kWarning / 2 + kHitMedium, kWarning / 2 + kHitMedium);
}

TEST_F(PlayerSoundTests, ThrusterLoopsFollowTheThrustersAndTheView)
{
	Player *p = AddPlayer();
	Propulsion *prop = p->GetPropulsion();
	bool exterior = true;
	Player::GetHooks().isExteriorView.Fill("PlayerSoundTest", [&exterior] { return exterior; });
	struct Case {
		const char *name;
		vector3d lin, ang;
		bool exterior;
		double left, right; // the expected output
	};
	const Case cases[] = {
		{ "full ahead", vector3d(0, 0, -1), vector3d(0.0), true, 0.5 * kLarge, 0.5 * kLarge },
		{ "full up", vector3d(0, 1, 0), vector3d(0.0), true, 0.5 * kLarge, 0.5 * kLarge },
		{ "right thrust is heard on the left", vector3d(1, 0, 0), vector3d(0.0), true, 0.5 * kLarge, 0.0 },
		{ "left thrust on the right", vector3d(-1, 0, 0), vector3d(0.0), true, 0.0, 0.5 * kLarge },
		{ "in the cockpit at half volume", vector3d(0, 0, -1), vector3d(0.0), false, 0.25 * kLarge, 0.25 * kLarge },
		{ "turning: the small loop", vector3d(0.0), vector3d(1, 0, 0), true, 0.1 * kSmall, 0.1 * kSmall },
		{ "nothing firing: silent, the loops still playing", vector3d(0.0), vector3d(0.0), true, 0.0, 0.0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		exterior = c.exterior;
		prop->RestoreThrusterStates(c.lin, c.ang);
		p->UpdateThrusterSounds();
		ExpectLevel(HeardAfterRamp(), c.left, c.right);
	}
	// Loops the sound system has dropped start again.
	Silence();
	prop->RestoreThrusterStates(vector3d(0, 0, -1), vector3d(0.0));
	p->UpdateThrusterSounds();
	ExpectLevel(HeardAfterRamp(), 0.5 * kLarge, 0.5 * kLarge);

	// In flight: the forward key held, the ship's step makes the loop follow the thrust.
	Silence();
	prop->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
	Press(SDLK_w);
	for (int i = 0; i < 3; ++i)
		p->StaticUpdate(1.0f / 60.0f);
	const vector3d lin = prop->GetLinThrusterState();
	ASSERT_LT(lin.z, 0.0);
	const double expected = (0.5 * std::abs(lin.z) + 0.5 * std::abs(lin.y)) * kLarge;
	ExpectLevel(HeardAfterRamp(), expected, expected);
}

TEST_F(PlayerSoundTests, AJumpCountdownLoadedFromASaveKeepsItsSounds)
{
	struct Case {
		const char *name;
		bool abort; // else the jump goes ahead
		int16_t heard;
	};
	const Case cases[] = {
		{ "aborted", true, kAbort },
		{ "jumping", false, kJump },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Player *p = AddPlayer();
		ASSERT_EQ(p->InitiateHyperjumpTo(SystemPath(1, 2, 3, 0), 10, 5.0, "test_jump", "test_warmup", "test_abort",
					  LuaRef()),
			ShipJumpStatus::OK);
		ExpectLevel(Heard(), kWarmup, kWarmup);
		Silence();
		context.player = nullptr; // so that the world deletes it with the rest
		Reload();
		Player *loaded = nullptr;
		for (Body *b : space->GetBodies())
			if (b->GetType() == PhysicsObjectType::PLAYER)
				loaded = static_cast<Player *>(b);
		ASSERT_NE(loaded, nullptr);
		context.player = loaded;
		ASSERT_TRUE(loaded->IsHyperspaceActive());
		if (c.abort)
			loaded->AbortHyperjump();
		else
			loaded->EnterHyperspace();
		ExpectLevel(Heard(), c.heard, c.heard);
		Silence();
		context.player = nullptr;
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
	}
}
