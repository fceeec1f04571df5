/*
 * Checks the statistics counters through their public calls: amounts are added to the current
 * frame, NextFrame closes it, and FrameStatsPrevious then shows the closed record. The tests cover
 * which counters restart at zero, the ring of frame records, the table of names and kinds, and
 * adds from several threads. Each value is read only after a NextFrame.
 */
#include "graphics/Stats.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace Graphics;

TEST(Stats, PerFrameCountersResetAndLevelsPersist)
{
	Stats stats;
	stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 3);
	stats.AddToStatCount(Stats::STAT_BUFFERS_IN_USE, 5);
	stats.AddToStatCount(Stats::STAT_MEM_TEXTUREARRAY2D, 7);
	stats.NextFrame();
	const Stats::TFrameData &f1 = stats.FrameStatsPrevious();
	EXPECT_EQ(f1[Stats::STAT_DRAW_MESH_CALLS], 3u);
	EXPECT_EQ(f1[Stats::STAT_BUFFERS_IN_USE], 5u);
	EXPECT_EQ(f1[Stats::STAT_MEM_TEXTUREARRAY2D], 7u);
	EXPECT_EQ(stats.GetLastFrameValue("DrawMesh Calls"), 3u);

	// Only this level grows in the second frame: 5 + 1 gives 6, while the untouched memory level
	// stays at 7.
	stats.AddToStatCount(Stats::STAT_BUFFERS_IN_USE, 1);
	stats.NextFrame();
	const Stats::TFrameData &f2 = stats.FrameStatsPrevious();
	EXPECT_EQ(f2[Stats::STAT_DRAW_MESH_CALLS], 0u);
	EXPECT_EQ(f2[Stats::STAT_BUFFERS_IN_USE], 6u);
	EXPECT_EQ(f2[Stats::STAT_MEM_TEXTUREARRAY2D], 7u);
}

TEST(Stats, RingWrapsAfterThirtyFrames)
{
	Stats stats;
	// Frame i draws i meshes; 30 frames fill records 0-29 and the ring is back at record 0.
	for (uint32_t i = 1; i <= 30; ++i) {
		stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, i);
		stats.NextFrame();
	}
	EXPECT_EQ(stats.FrameStatsPrevious()[Stats::STAT_DRAW_MESH_CALLS], 30u);
	// This count lands in a record that was used before. If the 1 of the first frame were still in
	// it, the result would be 32.
	stats.AddToStatCount(Stats::STAT_DRAW_MESH_CALLS, 31);
	stats.NextFrame();
	EXPECT_EQ(stats.FrameStatsPrevious()[Stats::STAT_DRAW_MESH_CALLS], 31u);
}

TEST(Stats, NamesAndKindsOfTheTable)
{
	EXPECT_STREQ(Stats::GetStatName(Stats::STAT_NUM_UNIFORM_DRAW_BUFFER_ALLOCS), "Num Uniform Draw Buffer Suballocs");
	EXPECT_STREQ(Stats::GetStatName(Stats::STAT_BILLBOARD), "Num Billboards");
	EXPECT_STREQ(Stats::GetStatName(Stats::STAT_MEM_TEXTUREARRAY2D), "TextureArray2D Memory Used");
	const Stats::StatType levels[] = { Stats::STAT_BUFFERS_IN_USE, Stats::STAT_DYNAMIC_DRAW_BUFFERS_CREATED,
		Stats::STAT_NUM_TEXTURE2D, Stats::STAT_MEM_TEXTURE2D, Stats::STAT_NUM_TEXTURECUBEMAP,
		Stats::STAT_MEM_TEXTURECUBEMAP, Stats::STAT_NUM_TEXTUREARRAY2D, Stats::STAT_MEM_TEXTUREARRAY2D };
	int numLevels = 0;
	for (int i = 0; i < Stats::MAX_STAT; ++i)
		numLevels += Stats::GetStatKind(Stats::StatType(i)) == Stats::CounterKind::Level;
	// The total rules out a ninth level, and the loop below names the eight, so together they fix
	// the exact set.
	EXPECT_EQ(numLevels, 8);
	for (Stats::StatType s : levels)
		EXPECT_EQ(Stats::GetStatKind(s), Stats::CounterKind::Level) << s;
}

TEST(Stats, UnknownIndexThrowsAndThreadsAddAtomically)
{
	Stats stats;
	// MAX_STAT is one past the last valid index.
	EXPECT_THROW(stats.AddToStatCount(Stats::MAX_STAT, 1), std::out_of_range);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&stats] {
			for (int i = 0; i < 10000; ++i)
				stats.AddToStatCount(Stats::STAT_NUM_TRIS_DRAWN, 1);
		});
	// All threads must be joined before NextFrame, so that the 4 x 10000 adds belong to the frame
	// being closed.
	for (std::thread &t : threads)
		t.join();
	stats.NextFrame();
	EXPECT_EQ(stats.FrameStatsPrevious()[Stats::STAT_NUM_TRIS_DRAWN], 40000u);
}
