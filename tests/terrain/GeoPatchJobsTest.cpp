#include "terrain/GeoPatchJobs.h"

#include "GeoSphereTestSupport.h"
#include "terrain/GeoPatchID.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

using namespace SphereTest;

namespace {
	using Counting = CountingTerrain<TerrainHeightMountainsRivers>;

	const double kK = 0.5773502691896258;
	const vector3d kFace0[4] = { { kK, kK, kK }, { -kK, kK, kK }, { -kK, -kK, kK }, { kK, -kK, kK } };

	SSingleSplitRequest *SingleRequest(const RefCountedPtr<Terrain> &terrain, const SystemPath &path, int n = 9)
	{
		const vector3d centroid = (kFace0[0] + kFace0[1] + kFace0[2] + kFace0[3]).Normalized();
		return new SSingleSplitRequest(kFace0[0], kFace0[1], kFace0[2], kFace0[3], centroid, 1.0 / (n - 1), 0, path, PatchId::Root(0), n, terrain);
	}

	SQuadSplitRequest *QuadRequest(const RefCountedPtr<Terrain> &terrain, const SystemPath &path, int n = 9)
	{
		const vector3d centroid = (kFace0[0] + kFace0[1] + kFace0[2] + kFace0[3]).Normalized();
		return new SQuadSplitRequest(kFace0[0], kFace0[1], kFace0[2], kFace0[3], centroid, 1.0 / (n - 1), 0, path, PatchId::Root(0), n, terrain);
	}
} // namespace

TEST(PatchId, FaceChildIndexAndChildIds)
{
	const PatchId root = PatchId::Root(2);
	EXPECT_EQ(root.value, 0x4000000000000000ull);
	for (int i = 0; i < 4; ++i) {
		const PatchId child = PatchId::ChildId(root, 1, i);
		EXPECT_EQ(child.value, 0x4000000000000000ull | (uint64_t(i) << 2));
		EXPECT_EQ(PatchId::FaceOf(child), 2);
		EXPECT_EQ(PatchId::ChildIndexAt(child, 1), i);
	}
	// The deepest level keeps its index in bits 30 and 31, apart from the face.
	const PatchId deep = PatchId::ChildId(PatchId::Root(5), 15, 3);
	EXPECT_EQ(PatchId::ChildIndexAt(deep, 15), 3);
	EXPECT_EQ(PatchId::FaceOf(deep), 5);
}

TEST(BasePatchJob, ColourBytesAreClampedAndTruncated)
{
	const std::pair<double, int> cases[] = { { 1.2, 255 }, { -0.1, 0 }, { 0.5, 127 }, { 1.0, 255 }, { 0.0, 0 }, { 0.999, 254 } };
	for (const auto &[channel, byte] : cases)
		EXPECT_EQ(int(BasePatchJob::ColorByte(channel)), byte) << channel;
}

// One sampling call per job over the bordered grid; heights, normals and colours of the inner grid.
TEST(SinglePatchJob, SamplesTheBorderedGridOnceAndKeepsTheInnerOne)
{
	const auto body = TerrainTest::MakePlanet(0x1234u);
	Counting *counting = new Counting(body.get());
	RefCountedPtr<Terrain> terrain(counting);

	SinglePatchJob job(SingleRequest(terrain, body->GetPath()));
	job.OnRun();
	EXPECT_EQ(counting->calls.load(), 1);
	EXPECT_EQ(counting->samples.load(), 121u);

	const SSingleSplitResult *result = job.GetResult();
	ASSERT_NE(result, nullptr);
	EXPECT_EQ(result->GetFace(), 0);
	EXPECT_EQ(result->data.id, PatchId::Root(0));
	const int n = 9;
	for (int y = 0; y < n; ++y) {
		for (int x = 0; x < n; ++x) {
			const int i = y * n + x;
			const vector3d p = BasePatchJob::PatchPoint(kFace0, x / 8.0, y / 8.0).Normalized();
			double expected = 0.0;
			terrain->GetHeights(&p, &expected, 1);
			ASSERT_EQ(result->data.heights[i], expected) << x << "," << y;
			EXPECT_NEAR(result->data.normals[i].Length(), 1.0f, 1e-5f);
			// The normal points away from the centre, near the direction of the point.
			EXPECT_GT(vector3d(result->data.normals[i]).Dot(p), 0.9);
			// The test colour is the height in red.
			EXPECT_EQ(result->data.colors[i * 3], BasePatchJob::ColorByte(expected));
			EXPECT_EQ(result->data.colors[i * 3 + 1], 0);
		}
	}
}

TEST(QuadPatchJob, SamplesOneSharedGridAndChildrenAgreeOnTheirEdges)
{
	const auto body = TerrainTest::MakePlanet(0x1234u);
	Counting *counting = new Counting(body.get());
	RefCountedPtr<Terrain> terrain(counting);

	QuadPatchJob job(QuadRequest(terrain, body->GetPath()));
	job.OnRun();
	EXPECT_EQ(counting->calls.load(), 1);
	EXPECT_EQ(counting->samples.load(), 361u);

	const SQuadSplitResult *result = job.GetResult();
	ASSERT_NE(result, nullptr);
	const int n = 9;
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(result->data[i].id, PatchId::ChildId(PatchId::Root(0), 1, i));
		ASSERT_TRUE(result->data[i].heights && result->data[i].normals && result->data[i].colors);
	}
	auto h = [&](int child, int x, int y) { return result->data[child].heights[y * n + x]; };
	int differing = 0;
	for (int k = 0; k < n; ++k) {
		// Child 0's right edge is child 1's left edge; its bottom edge child 3's top edge.
		EXPECT_EQ(h(0, n - 1, k), h(1, 0, k));
		EXPECT_EQ(h(0, k, n - 1), h(3, k, 0));
		EXPECT_EQ(h(1, k, n - 1), h(2, k, 0));
		EXPECT_EQ(h(3, n - 1, k), h(2, 0, k));
		differing += h(0, k, 0) != h(0, k, n - 1);
	}
	EXPECT_GT(differing, 0); // the terrain is not flat: the edges compared carry content
	// The children's corners meet at the parent's corners and the edge midpoints.
	EXPECT_EQ(result->data[0].corners[0], kFace0[0]);
	EXPECT_EQ(result->data[2].corners[2], kFace0[2]);
	EXPECT_EQ(result->data[0].corners[1], result->data[1].corners[0]);
	EXPECT_EQ(result->data[0].corners[2], result->data[2].corners[0]);
	// A child's heights are samples of the parent's patch at half steps, from its offset on.
	const int offsets[4][2] = { { 0, 0 }, { n - 1, 0 }, { n - 1, n - 1 }, { 0, n - 1 } };
	for (int i = 0; i < 4; ++i) {
		const vector3d p = BasePatchJob::PatchPoint(kFace0, (offsets[i][0] + 3) / 16.0, (offsets[i][1] + 5) / 16.0).Normalized();
		double expected = 0.0;
		terrain->GetHeights(&p, &expected, 1);
		EXPECT_EQ(h(i, 3, 5), expected) << i;
	}
}

// Jobs cancelled before they run, results nobody takes and jobs dropped with the queue free every
// array (the AddressSanitizer build reports any leak) and release their terrain.
TEST(QuadPatchJob, CancelledAndStaleJobsFreeEverything)
{
	const auto body = TerrainTest::MakePlanet(0x77u);
	RefCountedPtr<Terrain> terrain(new Counting(body.get()));
	{
		TaskGraph graph; // no workers: ordered jobs wait
		JobHandle single = graph.GetJobQueue()->Order(new SinglePatchJob(SingleRequest(terrain, body->GetPath())));
		JobHandle quad = graph.GetJobQueue()->Order(new QuadPatchJob(QuadRequest(terrain, body->GetPath())));
		EXPECT_GT(terrain->GetRefCount(), 1);
		single.Cancel();
		quad = JobHandle(); // dropping the handle cancels too
		EXPECT_EQ(graph.GetJobQueue()->FinishJobs(), 0u);
		// Left in the queue at shut-down.
		JobHandle kept = graph.GetJobQueue()->Order(new QuadPatchJob(QuadRequest(terrain, body->GetPath())));
		(void)kept;
	}
	EXPECT_EQ(terrain->GetRefCount(), 1);

	// Finished, but no sphere of the body's path exists: the delivery frees the result.
	QuadPatchJob *quad = new QuadPatchJob(QuadRequest(terrain, body->GetPath()));
	quad->OnRun();
	quad->OnFinish();
	EXPECT_EQ(quad->GetResult(), nullptr);
	delete quad;
	SinglePatchJob *single = new SinglePatchJob(SingleRequest(terrain, body->GetPath()));
	single->OnRun();
	delete single; // ran but never finished: its result goes with it
	EXPECT_EQ(terrain->GetRefCount(), 1);
}

namespace {
	// Hashes its patches' heights, normals and colours when it is delivered.
	class HashingQuadJob : public QuadPatchJob {
	public:
		HashingQuadJob(SQuadSplitRequest *request, uint64_t &hash) :
			QuadPatchJob(request), m_hash(hash) {}
		void OnFinish() override
		{
			uint64_t h = 0xcbf29ce484222325ull;
			auto mix = [&h](const void *data, size_t size) {
				const uint8_t *p = static_cast<const uint8_t *>(data);
				for (size_t i = 0; i < size; ++i) {
					h ^= p[i];
					h *= 0x100000001b3ull;
				}
			};
			const size_t n = size_t(GetRequest().edgeLen);
			for (const SSplitResultData &d : GetResult()->data) {
				mix(d.heights.get(), n * n * sizeof(double));
				mix(d.normals.get(), n * n * sizeof(vector3f));
				mix(d.colors.get(), n * n * 3);
			}
			m_hash = h;
		}

	private:
		uint64_t &m_hash;
	};

	std::vector<uint64_t> HashJobsOn(int workers, const RefCountedPtr<Terrain> &terrain, const SystemPath &path)
	{
		TaskGraph graph;
		graph.SetWorkerThreads(workers);
		constexpr int kJobs = 24;
		std::vector<uint64_t> hashes(kJobs, 0);
		std::vector<JobHandle> handles;
		const double k = 0.5773502691896258;
		for (int i = 0; i < kJobs; ++i) {
			// Patches of different size and place: a quarter of face 0 shifted along its diagonal.
			const double s = 0.25 + 0.03 * i, o = 0.01 * i;
			vector3d c[4];
			const vector3d base[4] = { { k, k, k }, { -k, k, k }, { -k, -k, k }, { k, -k, k } };
			const double uv[4][2] = { { o, o }, { o + s, o }, { o + s, o + s }, { o, o + s } };
			for (int j = 0; j < 4; ++j)
				c[j] = BasePatchJob::PatchPoint(base, uv[j][0], uv[j][1]).Normalized();
			auto *request = new SQuadSplitRequest(c[0], c[1], c[2], c[3], (c[0] + c[1] + c[2] + c[3]).Normalized(), 1.0 / 16, 3, path,
				PatchId::Root(0), 17, terrain);
			handles.push_back(graph.GetJobQueue()->Order(new HashingQuadJob(request, hashes[size_t(i)])));
		}
		TestSupport::WaitUntil([&] { return std::count(hashes.begin(), hashes.end(), 0u) == 0; },
			[&] { graph.GetJobQueue()->FinishJobs(); });
		return hashes;
	}
} // namespace

// Jobs touch nothing but their own request: the same set gives the same meshes whatever the
// number of workers running it at once.
TEST(QuadPatchJob, SameMeshesAtOneAndAllWorkers)
{
	const auto body = TerrainTest::MakePlanet(0xd37u);
	const RefCountedPtr<Terrain> terrain = TerrainTest::Make<TerrainHeightMountainsRivers>(*body);
	const std::vector<uint64_t> one = HashJobsOn(1, terrain, body->GetPath());
	const std::vector<uint64_t> all = HashJobsOn(std::max(TaskGraph::ResolveWorkerCount(0), 2), terrain, body->GetPath());
	EXPECT_EQ(std::count(one.begin(), one.end(), 0u), 0);
	EXPECT_EQ(one, all);
	// Different patches give different meshes: the hashes carry content.
	std::vector<uint64_t> sorted = one;
	std::sort(sorted.begin(), sorted.end());
	EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}
