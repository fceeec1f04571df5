/*
 * Checks the sprite effects from their settings to their end. Packing text is parsed into an atlas
 * or billboard layout, the layout and an effect's age give the texture offset, and type, age and
 * distance give the drawn size. Effects live in the frame of the body that caused them, and
 * stepping the root ages, moves and expires them. The packings and material are shared static
 * state, so each Init is paired with an Uninit.
 */
#include "WorldTestSupport.h"

#include "filesystem/FileSourceFS.h"
#include "graphics/dummy/RendererDummy.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/Sfx.h"

using namespace WorldTest;

namespace {
	class SfxTest : public WorldFixture {};
} // namespace

TEST(SfxPacking, ParsesKindColumnsAndFramesAndRefusesWhatCannotBeDrawn)
{
	struct Case {
		const char *text;
		bool ok;
		// The initialisers run effect, frames, columns, cell size, while the text gives columns
		// before frames: "atlas,6,32" becomes 32 frames in 6 columns with cells 1/6 wide.
		SfxPacking expected;
	};
	// A refused text must leave the packing as it was, so the failing cases expect this value
	// back. An unknown kind is not refused: "anything" gives the same effect number as "atlas".
	const SfxPacking start { 17, 1, 1, 1.f };
	const Case cases[] = {
		{ "atlas,6,32", true, { 16, 32, 6, 1.f / 6.f } },
		{ "billboard,1,1", true, { 17, 1, 1, 1.f } },
		{ "anything,4", true, { 16, 1, 4, 0.25f } }, // a missing frame count keeps the old one
		{ "billboard", true, start },
		{ "atlas,0,32", false, start }, // no columns: the offset would divide by zero
		{ "atlas,6,0", false, start },
		{ "atlas,-2,8", false, start },
		{ "atlas,six,32", false, start },
		{ "billboard,0,1", false, start },
	};
	for (const Case &c : cases) {
		SfxPacking p = start;
		EXPECT_EQ(SfxManager::ParsePacking(c.text, p), c.ok) << c.text;
		EXPECT_EQ(p.effect, c.expected.effect) << c.text;
		EXPECT_EQ(p.frames, c.expected.frames) << c.text;
		EXPECT_EQ(p.columns, c.expected.columns) << c.text;
		EXPECT_FLOAT_EQ(p.cellSize, c.expected.cellSize) << c.text;
	}
}

TEST(SfxSprite, ExplosionAtlasFrameFollowsTheAge)
{
	SfxPacking atlas;
	ASSERT_TRUE(SfxManager::ParsePacking("atlas,6,32", atlas));
	Sfx s;
	s.type = SfxType::EXPLOSION;
	struct Case {
		float age;
		vector2f offset;
	};
	// The 32 frames pass at 0.1 s each. Age 1.6 gives frame 16, which is column 16 % 6 = 4 and row
	// 16 / 6 = 2; age 3.15 gives frame 31, column 1 and row 5. Both are scaled by the cell size of
	// 1/6.
	const Case cases[] = {
		{ 0.f, { 0.f, 0.f } }, // frame 0
		{ 1.6f, { 4.f / 6.f, 2.f / 6.f } }, // frame 16
		{ 3.15f, { 1.f / 6.f, 5.f / 6.f } }, // frame 31
	};
	for (const Case &c : cases) {
		s.age = c.age;
		const vector2f o = SfxManager::TextureOffset(s, atlas);
		EXPECT_FLOAT_EQ(o.x, c.offset.x) << c.age;
		EXPECT_FLOAT_EQ(o.y, c.offset.y) << c.age;
	}
	SfxPacking billboard;
	s.age = 1.6f;
	EXPECT_EQ(SfxManager::TextureOffset(s, billboard), vector2f(0.f, 0.f));
}

TEST(SfxSprite, SizesByTypeDistanceAndAge)
{
	Sfx s;
	s.size = 200.f;
	s.type = SfxType::EXPLOSION;
	// The size scales with the second argument over the distance: 900 / 9000 = 0.1. In the next
	// check 900 / 1 is cut to 50.
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 1.f, 9000.f), 200.f * 0.1f);
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 2.f, 1.f), 200.f * 2.f * 50.f); // k capped at 50
	s.type = SfxType::DAMAGE;
	// Damage ignores the effect's own size of 200 and starts from 20, times 900 / 90 = 10.
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 1.f, 90.f), 20.f * 10.f);
	s.type = SfxType::SMOKE;
	s.size = 2.f;
	s.age = 0.f;
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 1.f, 900.f), 0.1f); // no age: the floor
	s.age = 4.f;
	// Size 2 times age 4 times 900 / 900 gives 8. The last check would go far beyond 50 by the
	// same rule, so the upper limit decides.
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 1.f, 900.f), 8.f); // grows with age and size
	s.age = 8.f;
	EXPECT_FLOAT_EQ(SfxManager::SpriteSize(s, 900.f, 1.f, 9.f), 50.f); // capped
}

TEST_F(SfxTest, EffectsAgeMoveAndExpire)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId child = Frame::CreateFrame(root, "child", 0, 1e6);
	BareBody b;
	b.SetFrame(child);
	b.SetPosition(vector3d(10, 20, 30));
	b.SetVelocity(vector3d(1, 0, 0));
	// A frame has no effect manager until the first effect is added to it.
	EXPECT_EQ(Frame::GetFrame(child)->GetSfxIfAny(), nullptr);
	SfxManager::AddExplosion(&b);
	SfxManager::AddThrustSmoke(&b, vector3d(0, 0, 5), 4.f);
	SfxManager::Add(&b, SfxType::DAMAGE);
	SfxManager *sfx = Frame::GetFrame(child)->GetSfxIfAny();
	ASSERT_NE(sfx, nullptr);
	const Sfx damage = sfx->GetInstanceByIndex(SfxType::DAMAGE, 0);
	// Damage flies off with a random velocity of up to 100 on each axis relative to the body, so
	// the longest possible difference is the cube's diagonal.
	EXPECT_LE((damage.vel - b.GetVelocity()).Length(), 100.0 * std::sqrt(3.0)); // the spread
	EXPECT_EQ(sfx->GetInstanceByIndex(SfxType::SMOKE, 0).pos, vector3d(10, 20, 35));
	EXPECT_EQ(sfx->GetInstanceByIndex(SfxType::SMOKE, 0).size, 4.f);

	SfxManager::TimeStepAll(root, 2.f); // stepped through the parent
	// The explosion drifts with its body's velocity: x goes from 10 to 12 in 2 s at 1 m/s.
	EXPECT_EQ(sfx->GetInstanceByIndex(SfxType::EXPLOSION, 0).pos, vector3d(12, 20, 30));
	EXPECT_EQ(sfx->GetNumberInstances(SfxType::DAMAGE), 1u); // exactly 2 s: not yet over 2
	SfxManager::TimeStepAll(root, 1.f);
	EXPECT_EQ(sfx->GetNumberInstances(SfxType::DAMAGE), 0u);
	EXPECT_EQ(sfx->GetNumberInstances(SfxType::EXPLOSION), 1u); // 3.0 s
	// An explosion goes once its age passes the 3.2 s its 32 atlas frames take, so it is still
	// there at 3.0 and gone at 3.25, while smoke lasts longer.
	SfxManager::TimeStepAll(root, 0.25f);
	EXPECT_EQ(sfx->GetNumberInstances(SfxType::EXPLOSION), 0u); // 3.25 s
	EXPECT_EQ(sfx->GetNumberInstances(SfxType::SMOKE), 1u);
	SfxManager::AddExplosion(nullptr); // nothing
}

TEST(SfxInit, ReadsThePackingsAndRefusesAnAtlasWithoutColumns)
{
	GalaxyTest::EnsureEnv(); // the project's data: the textures Sfx.ini names
	Graphics::RendererDummy renderer;
	{
		// The shipped settings.
		SfxManager::Init(&renderer);
		const SfxPacking &explosion = SfxManager::GetPacking(SfxType::EXPLOSION);
		EXPECT_EQ(explosion.effect, SfxManager::kAtlas);
		EXPECT_EQ(explosion.columns, 6);
		EXPECT_EQ(explosion.frames, 32);
		EXPECT_EQ(SfxManager::GetPacking(SfxType::SMOKE).effect, SfxManager::kBillboard);
		EXPECT_TRUE(SfxManager::ecmMaterial);
		SfxManager::Uninit();
		EXPECT_FALSE(SfxManager::ecmMaterial);
	}
	// A mod's settings in front of them.
	TestSupport::TempDir mod;
	// Zero columns make the explosion setting unusable, while the smoke setting is valid and must
	// still be taken from the same file.
	mod.Write("textures/Sfx.ini", "explosionPacking=atlas,0,32\nsmokePacking=atlas,4,16\n");
	FileSystem::FileSourceFS source(mod.Path());
	FileSystem::gameDataFiles.PrependSource(&source);
	TestSupport::LogCapture log;
	SfxManager::Init(&renderer);
	// The source is a local and gameDataFiles is not, so it is taken out again as soon as Init has
	// read the settings.
	FileSystem::gameDataFiles.RemoveSource(&source);
	EXPECT_EQ(log.Count("explosionPacking \"atlas,0,32\" cannot be drawn"), 1);
	const SfxPacking &explosion = SfxManager::GetPacking(SfxType::EXPLOSION);
	// A refused packing falls back to the one-column billboard, not to the 6 by 32 atlas the
	// earlier Init loaded.
	EXPECT_EQ(explosion.effect, SfxManager::kBillboard);
	EXPECT_EQ(explosion.columns, 1);
	const SfxPacking &smoke = SfxManager::GetPacking(SfxType::SMOKE);
	EXPECT_EQ(smoke.effect, SfxManager::kAtlas);
	EXPECT_EQ(smoke.columns, 4);
	EXPECT_EQ(smoke.frames, 16);
	EXPECT_FLOAT_EQ(smoke.cellSize, 0.25f);
	SfxManager::Uninit();
}
