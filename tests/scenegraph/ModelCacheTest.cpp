#include "SceneTestSupport.h"

#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/Lz4Frame.h"
#include "scenegraph/loader/ModelCache.h"

#include <gtest/gtest.h>

using SceneTest::RecordingRenderer;

TEST(ModelCache, LoadsOnceAndFlushes)
{
	SceneTest::GameData data;
	data.Write("models/m/one.model", "material m\nmesh one.obj\n");
	data.Write("models/m/one.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
	RecordingRenderer r;
	ModelCache cache(&r);
	SceneGraph::Model *a = cache.FindModel("one");
	ASSERT_TRUE(a);
	// The mesh is gone: a second load would fail, so the same pointer proves one load.
	data.Write("models/m/one.obj", "not a mesh");
	EXPECT_EQ(cache.FindModel("one"), a);
	cache.Flush();
	EXPECT_THROW(cache.FindModel("one"), ModelCache::ModelNotFoundException);
}

TEST(ModelCache, MissingAndCorruptModelsThrowAndAreRetried)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	ModelCache cache(&r);
	try {
		cache.FindModel("nothing_here");
		FAIL();
	} catch (const ModelCache::ModelNotFoundException &e) {
		EXPECT_STREQ(e.what(), "Could not find model");
	}
	// A cut compiled file is an error of the loader, so the cache's error too.
	data.Write("models/c/cut.sgm", lz4::CompressFrame("s", 1, 6).substr(0, 9));
	data.Write("models/c/cut.model", "material m\nmesh cut.obj\n");
	EXPECT_THROW(cache.FindModel("cut"), ModelCache::ModelNotFoundException);
	// Mended, the next request loads.
	data.Write("models/c/cut.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
	data.Write("models/c/cut.sgm", "");
	EXPECT_TRUE(cache.FindModel("cut"));
}
