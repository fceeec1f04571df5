/*
 * Runs the scan, choice and drawing of face parts on small solid-colour PNGs, so that a single
 * pixel of a result tells which layer was drawn there. A fixture test writes its images and then
 * calls Scan, which fills the FaceParts store through jobs; PickFaceParts then turns a descriptor
 * into usable indices, and BuildFaceImage draws the chosen parts on a surface. The store and
 * gameDataFiles are global, so the fixture attaches its folder before a test and takes both down
 * after it.
 */
#include "ui/FaceParts.h"

#include "support/TestData.h"
#include "core/JobSet.h"
#include "core/SyncJobQueue.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <SDL_surface.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace {

	using Rgb = std::array<int, 3>;

	std::string SolidPng(int w, int h, Rgb c, int alpha = 255)
	{
		std::vector<uint8_t> px;
		for (int i = 0; i < w * h; ++i)
			px.insert(px.end(), { uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(alpha) });
		return GraphicsTest::MakePng(w, h, 6, px);
	}

	// A game data folder of its own (alone in the union) and a synchronous job queue.
	class FacePartsTest : public ::testing::Test {
	protected:
		void SetUp() override { FileSystem::gameDataFiles.AppendSource(&source); }
		void TearDown() override
		{
			FaceParts::Uninit();
			FileSystem::gameDataFiles.RemoveSource(&source);
		}

		void Put(const std::string &path, int w, int h, Rgb c) { dir.Write(path, SolidPng(w, h, c)); }

		// Init only orders the loading; RunJobs executes it and FinishJobs hands the results to
		// the store, so the counts are complete when this returns. Both must run before set leaves
		// scope, and the files must be written before the call.
		void Scan()
		{
			JobSet set(&queue);
			FaceParts::Init(&set);
			queue.RunJobs(100000);
			queue.FinishJobs();
		}

		TestSupport::TempDir dir;
		// Built from dir, so it must stay declared after it: members are constructed in
		// declaration order.
		FileSystem::FileSourceFS source { dir.Path() };
		SyncJobQueue queue;
	};

	struct Surface {
		Surface() :
			s(SDL_CreateRGBSurface(0, FaceParts::kFaceWidth, FaceParts::kFaceHeight, 24, 0xFF, 0xFF00, 0xFF0000, 0)) {}
		~Surface() { SDL_FreeSurface(s); }
		Rgb At(int x, int y) const
		{
			// SDL pads rows to a multiple of four bytes, so rows are stepped by pitch: 295 pixels
			// take 885 bytes but the pitch is 888. The colour masks put red in the first of the
			// three bytes on a little-endian machine.
			const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 3;
			return { p[0], p[1], p[2] };
		}
		SDL_Surface *s;
	};

	const Rgb Background { 60, 60, 60 }, Head { 200, 0, 0 }, Eyes { 0, 200, 0 }, Nose { 0, 0, 200 },
		Mouth { 200, 200, 0 }, Clothes { 0, 200, 200 }, Acc { 200, 0, 200 }, Hair { 90, 50, 20 },
		Armour2 { 250, 250, 250 }, Black { 0, 0, 0 };

} // namespace

TEST(FacePartsNames, GenderOfAPartFileName)
{
	struct Case {
		const char *afterPrefix;
		bool valid;
		int gender;
	} cases[] = {
		{ "3.png", true, -1 }, // the number is a part number: every gender
		{ "1_3.png", true, 1 }, // gender 1, part 3
		{ "0_x.png", true, 0 },
		{ "7_0.png", false, -1 }, // no gender 7
		{ "-1_0.png", false, -1 },
		{ "3.PNG", true, 3 }, // not exactly ".png": the number is a gender
	};
	for (const Case &c : cases) {
		// Starts as the opposite of the expected value, so a call that leaves it unwritten fails.
		bool valid = !c.valid;
		EXPECT_EQ(FaceParts::GenderFromName(c.afterPrefix, valid), c.gender) << c.afterPrefix;
		EXPECT_EQ(valid, c.valid) << c.afterPrefix;
	}
}

TEST_F(FacePartsTest, ScanReadsMasksAndKeepsToTheLimits)
{
	const std::string sp = "facegen/species_a/";
	Put(sp + "race_a/head/head_3.png", 4, 4, Head);
	Put(sp + "race_a/head/head_1_3.png", 4, 4, Head);
	Put(sp + "race_a/head/head_7_0.png", 4, 4, Head);
	Put(sp + "race_a/head/other.png", 4, 4, Head); // no prefix: not a part
	dir.Write(sp + "race_a/eyes/eyes_0.png", "not an image");
	Put(sp + "clothes/cloth_0.png", 4, 4, Clothes);
	Put(sp + "clothes/armour_5.png", 4, 4, Armour2);
	Put(sp + "accessories/acc_0.png", 4, 4, Acc);
	dir.MakeDir(sp + "odd");
	// race_a plus these sixteen is one more than the limit of 16. The zero padding makes name
	// order match number order, so race_r16 comes last.
	for (int r = 1; r < 17; ++r) // seventeen races in all
		Put(sp + "race_r" + (r < 10 ? "0" : "") + std::to_string(r) + "/mouth/mouth_0.png", 4, 4, Mouth);
	for (int s = 1; s < 11; ++s) // eleven species in all
		dir.MakeDir("facegen/species_s" + std::string(s < 10 ? "0" : "") + std::to_string(s));
	dir.MakeDir("facegen/notaspecies");

	TestSupport::LogCapture log;
	Scan();
	EXPECT_EQ(log.Count("Gender out of range: facegen/species_a/race_a/head/head_7_0.png"), 1);
	EXPECT_EQ(log.Count("Failed to load image facegen/species_a/race_a/eyes/eyes_0.png"), 1);
	EXPECT_EQ(log.Count("Failed to load image facegen/backgrounds/general.png"), 1);
	EXPECT_EQ(log.Count("reached the limit on the number of races"), 1);
	EXPECT_EQ(log.Count("reached the limit on the number of species"), 1);
	EXPECT_EQ(log.Count("unknown directory 'facegen/species_a/odd'"), 1);

	ASSERT_EQ(FaceParts::NumSpecies(), 10);
	EXPECT_EQ(FaceParts::NumRaces(0), 16);
	EXPECT_EQ(FaceParts::NumGenders(0), 2);
	EXPECT_EQ(FaceParts::NumRaces(1), 0);
	EXPECT_EQ(FaceParts::NumRaces(10), 0); // out of range: none, not a read past the list
	EXPECT_EQ(FaceParts::NumRaces(-1), 0);

	EXPECT_EQ(FaceParts::NumHeads(0, 0, 0), 1); // head_3 only
	EXPECT_EQ(FaceParts::NumHeads(0, 0, 1), 2); // head_3 and head_1_3
	EXPECT_EQ(FaceParts::NumHeads(0, 1, 1), 0); // heads belong to their race
	EXPECT_EQ(FaceParts::NumEyes(0, 0, 0), 0);
	// Species-wide parts serve every race, up to the last accepted one.
	EXPECT_EQ(FaceParts::NumClothes(0, 15, 1), 1);
	// armour_5 is the only armour file and the count is 1: files are counted, not the highest
	// number in a name.
	EXPECT_EQ(FaceParts::NumArmour(0, 3, 0), 1);
	EXPECT_EQ(FaceParts::NumAccessories(0, 7, 1), 1);
	EXPECT_EQ(FaceParts::NumMouths(0, 15, 0), 1);
	EXPECT_EQ(FaceParts::NumHeads(12, 0, 0), 0);
	EXPECT_EQ(FaceParts::NumHeads(0, 40, 0), 0);
	EXPECT_EQ(FaceParts::NumHeads(0, 0, 9), 0);
}

TEST_F(FacePartsTest, AnEmptyStoreResolvesToNothingAndDrawsOnlyTheBackground)
{
	Put("facegen/backgrounds/general.png", FaceParts::kFaceWidth, FaceParts::kFaceHeight, Background);
	Scan();
	ASSERT_EQ(FaceParts::NumSpecies(), 0);
	FaceParts::FaceDescriptor d;
	// A set index with no heads to choose from must become -1; wrapping 4 by a count of zero would
	// divide by zero.
	d.head = 4;
	FaceParts::PickFaceParts(d, 99);
	EXPECT_EQ(d.species, -1);
	EXPECT_EQ(d.race, -1);
	EXPECT_EQ(d.head, -1);
	EXPECT_EQ(d.armour, -1);
	Surface s;
	FaceParts::BuildFaceImage(s.s, d);
	EXPECT_EQ(s.At(147, 140), Background);

	// A species without races or parts: the same, with the species resolved.
	dir.MakeDir("facegen/species_x");
	Scan();
	FaceParts::FaceDescriptor e;
	FaceParts::PickFaceParts(e, 5);
	EXPECT_EQ(e.species, 0);
	EXPECT_EQ(e.race, -1);
	EXPECT_EQ(e.hairstyle, -1);
}

class FaceLayers : public FacePartsTest {
protected:
	void SetUp() override
	{
		FacePartsTest::SetUp();
		const std::string sp = "facegen/species_a/";
		Put("facegen/backgrounds/general.png", FaceParts::kFaceWidth, FaceParts::kFaceHeight, Background);
		Put(sp + "race_a/head/head_0.png", 10, 10, Head);
		Put(sp + "race_a/eyes/eyes_0.png", 10, 10, Eyes);
		// Eleven wide, so (295 - 11) / 2 is exactly 142; the nose is drawn one pixel further
		// right, from 143, and the layer test looks at both columns.
		Put(sp + "race_a/nose/nose_0.png", 11, 10, Nose);
		Put(sp + "race_a/mouth/mouth_0.png", 10, 10, Mouth);
		Put(sp + "race_a/mouth/mouth_1.png", 10, 10, Black);
		// A full-size layer lies at (0, 0); this one has hair in its top-left corner only.
		std::vector<uint8_t> hair(size_t(FaceParts::kFaceWidth) * FaceParts::kFaceHeight * 4, 0);
		for (int y = 0; y < 20; ++y)
			for (int x = 0; x < 20; ++x) {
				// Four bytes per pixel, row by row: x = 2, y = 1 starts at (295 + 2) * 4 = 1188.
				// The rest keeps alpha 0 and must let the layers below show.
				uint8_t *p = &hair[(size_t(y) * FaceParts::kFaceWidth + x) * 4];
				p[0] = uint8_t(Hair[0]), p[1] = uint8_t(Hair[1]), p[2] = uint8_t(Hair[2]), p[3] = 255;
			}
		dir.Write(sp + "race_a/hair/hair_0.png", GraphicsTest::MakePng(FaceParts::kFaceWidth, FaceParts::kFaceHeight, 6, hair));
		Put(sp + "clothes/cloth_0.png", 10, 10, Clothes);
		// Black marks parts that should not show: armour index 0 means none is worn, so this image
		// must not reach the surface.
		Put(sp + "clothes/armour_0.png", 10, 10, Black);
		Put(sp + "clothes/armour_1.png", 10, 10, Black);
		Put(sp + "clothes/armour_2.png", 10, 10, Armour2);
		Put(sp + "accessories/acc_0.png", 4, 4, Acc);
		Scan();
	}

	static FaceParts::FaceDescriptor All(int armour)
	{
		FaceParts::FaceDescriptor d;
		d.species = d.race = d.gender = d.head = d.eyes = d.nose = d.mouth = d.hairstyle = d.accessories = d.clothes = 0;
		d.armour = armour;
		return d;
	}
};

TEST_F(FaceLayers, WithoutArmourEveryLayerShowsInPlace)
{
	FaceParts::FaceDescriptor d = All(0);
	FaceParts::PickFaceParts(d, 1);
	Surface s;
	FaceParts::BuildFaceImage(s.s, d);
	EXPECT_EQ(s.At(142, 8), Head); // x = (295 - 10) / 2, y = 0
	EXPECT_EQ(s.At(146, 1), Acc); // accessories over the head
	EXPECT_EQ(s.At(147, 45), Eyes); // y = 41
	EXPECT_EQ(s.At(143, 90), Nose); // one pixel right of centre
	EXPECT_EQ(s.At(142, 90), Background);
	EXPECT_EQ(s.At(147, 160), Mouth); // y = 155
	EXPECT_EQ(s.At(147, 140), Clothes); // y = 135
	EXPECT_EQ(s.At(5, 5), Hair); // full size: at (0, 0)
	EXPECT_EQ(s.At(30, 30), Background);
}

TEST_F(FaceLayers, ArmourHidesClothesAccessoriesAndHair)
{
	FaceParts::FaceDescriptor d = All(2);
	FaceParts::PickFaceParts(d, 1);
	ASSERT_EQ(d.armour, 2);
	Surface s;
	FaceParts::BuildFaceImage(s.s, d);
	EXPECT_EQ(s.At(146, 1), Armour2);
	EXPECT_EQ(s.At(147, 45), Eyes);
	EXPECT_EQ(s.At(147, 140), Background);
	EXPECT_EQ(s.At(5, 5), Background);
}

TEST_F(FaceLayers, SetFeaturesWrapAndUnsetOnesFollowTheSeed)
{
	FaceParts::FaceDescriptor d = All(7); // three armour parts: 7 wraps to 1
	// There are two mouths, so 3 wraps to 1.
	d.mouth = 3;
	FaceParts::PickFaceParts(d, 1);
	EXPECT_EQ(d.armour, 1);
	EXPECT_EQ(d.mouth, 1);

	// The last seed has its top bit set, so a choice made in signed arithmetic could come out
	// negative and fail the lower bound.
	for (uint32_t seed : { 1u, 2u, 77u, 0xFFFFFFFFu }) {
		FaceParts::FaceDescriptor a, b;
		FaceParts::PickFaceParts(a, seed);
		FaceParts::PickFaceParts(b, seed);
		EXPECT_EQ(a.mouth, b.mouth);
		EXPECT_EQ(a.armour, b.armour);
		EXPECT_EQ(a.accessories, b.accessories);
		EXPECT_GE(a.mouth, 0);
		EXPECT_LT(a.mouth, 2);
		EXPECT_LT(a.armour, 3);
		EXPECT_EQ(a.species, 0);
		EXPECT_LT(a.gender, 2);
	}
}

TEST_F(FaceLayers, UninitBeforeTheJobsFinishLeavesTheNextStoreAlone)
{
	JobSet set(&queue);
	FaceParts::Init(&set);
	// The jobs have run but their results still wait in the queue, meant for a store that the next
	// line destroys.
	queue.RunJobs(100000);
	FaceParts::Uninit();
	FaceParts::Init(nullptr); // a store without jobs: no parts
	queue.FinishJobs(); // the old jobs finish now
	// A late result must not land in the new store. The species is still found because Init lists
	// the directories itself; only the images come from jobs.
	EXPECT_EQ(FaceParts::NumHeads(0, 0, 0), 0);
	EXPECT_EQ(FaceParts::NumSpecies(), 1);
}
