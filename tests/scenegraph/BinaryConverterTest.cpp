/*
 * Turns models built from text definitions into compiled bytes with BinaryConverter, reads them
 * back and compares the two. SaveToBytes gives the bare body, and LoadFromData takes a whole file
 * image, so the tests wrap the body in an LZ4 frame first, or in raw deflate for the older style.
 * Bad input has two outcomes: a null model for data that is not recognised as a supported file,
 * and a LoadingError for data that breaks off or makes no sense further in. The last test covers
 * the choice between compiled and text files by Loader.
 */
#include "SceneTestSupport.h"

#include "collider/CollMesh.h"
#include "collider/SerializerWriter.h"
#include "scenegraph/Animation.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/Lz4Frame.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	// The last argument is false so that the model comes from its text definition even where a
	// compiled file lies beside it. The loader ends with this function; the model is handed to the
	// caller and does not need it any longer.
	std::unique_ptr<Model> FromDefinition(Graphics::Renderer *r, const std::string &name)
	{
		Loader loader(r, false, false);
		return std::unique_ptr<Model>(loader.LoadModel(name));
	}

	// Compression comes after any edit or cut of the body, so the frame itself is whole and a
	// failure must come from the reader of the body.
	std::string Frame(const std::string &body) { return lz4::CompressFrame(body.data(), body.size(), 6); }

	const char *kTinyModel = "material m\ndiffuse 1 0 0\nmesh tiny.obj\n";
	const char *kTinyObj = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n";

} // namespace

// The parameter is the name of a model in the game data. The fixture holds no state, so each test
// sets up its own data, renderer and converter.
class CompiledModel : public ::testing::TestWithParam<const char *> {};

TEST_P(CompiledModel, SameModelAsFromDefinition)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	std::unique_ptr<Model> original = FromDefinition(&r, GetParam());
	ASSERT_TRUE(original);
	BinaryConverter bc(&r);
	const std::string body = bc.SaveToBytes(original.get());
	std::unique_ptr<Model> loaded(bc.LoadFromData("x.sgm", Frame(body)));
	ASSERT_TRUE(loaded);

	// Saved again, the loaded model gives the same bytes: tree, meshes, collision mesh,
	// animations, bounds and tags all came back.
	EXPECT_EQ(bc.SaveToBytes(loaded.get()), body);

	// Equal bytes prove only what the writer puts out. The checks from here on go through the
	// accessors, and so also cover pointers that are rebuilt on loading, such as channel targets
	// and tag nodes.
	EXPECT_EQ(loaded->GetName(), original->GetName());
	ASSERT_EQ(loaded->GetNumMaterials(), original->GetNumMaterials());
	for (unsigned int i = 0; i < original->GetNumMaterials(); ++i) {
		EXPECT_EQ(loaded->GetMaterials()[i].first, original->GetMaterials()[i].first);
		EXPECT_EQ(loaded->GetMaterials()[i].second->diffuse, original->GetMaterials()[i].second->diffuse);
	}
	ASSERT_EQ(loaded->GetNumTags(), original->GetNumTags());
	for (unsigned int i = 0; i < original->GetNumTags(); ++i)
		EXPECT_EQ(loaded->GetTagAt(i)->GetName(), original->GetTagAt(i)->GetName());
	ASSERT_EQ(loaded->GetAnimations().size(), original->GetAnimations().size());
	for (size_t i = 0; i < original->GetAnimations().size(); ++i)
		for (const AnimationChannel &ch : loaded->GetAnimations()[i]->GetChannels())
			EXPECT_TRUE(ch.node); // channels point at the loaded model's transforms
	ASSERT_EQ(loaded->GetBounds().size(), original->GetBounds().size());
	for (const Model::Bound &b : loaded->GetBounds()) EXPECT_TRUE(b.startTagNode && b.endTagNode);
	EXPECT_EQ(loaded->GetCollisionMesh()->GetTotalTriangles(), original->GetCollisionMesh()->GetTotalTriangles());
	EXPECT_EQ(loaded->GetPatterns().size(), original->GetPatterns().size());
}

TEST_P(CompiledModel, EveryTruncatedPrefixFailsCleanly)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	std::unique_ptr<Model> original = FromDefinition(&r, GetParam());
	ASSERT_TRUE(original);
	BinaryConverter bc(&r);
	const std::string body = bc.SaveToBytes(original.get());
	const std::string frame = Frame(body);
	TestSupport::LogCapture quiet;
	// Cut bodies, each in a whole frame: the reader meets every end of data.
	for (size_t n = 0; n < body.size(); ++n) {
		// Null and LoadingError are the two accepted results. An exception of another type leaves
		// the loop and fails the test.
		try {
			std::unique_ptr<Model> m(bc.LoadFromData("cut.sgm", Frame(body.substr(0, n))));
			EXPECT_FALSE(m) << n; // too short for the magic or version: nothing loaded
		} catch (const LoadingError &e) {
			// rfind with position 0 can match only at the start, which makes this a test for the
			// prefix.
			EXPECT_EQ(std::string(e.what()).rfind("cut.sgm: ", 0), 0u) << e.what();
		}
	}
	// Cut files: the frame itself ends early.
	for (size_t n = 0; n < frame.size(); n += 7) {
		// Steps of 7 sample the cut points of the frame; the loop above has already tried each
		// length of the body.
		try {
			std::unique_ptr<Model> m(bc.LoadFromData("cut.sgm", frame.substr(0, n)));
			EXPECT_FALSE(m) << n;
		} catch (const LoadingError &e) {
			EXPECT_NE(std::string(e.what()).find("cut.sgm"), std::string::npos);
		}
	}
}

// Both TEST_P bodies run once for each name, which makes four tests.
INSTANTIATE_TEST_SUITE_P(DataSet, CompiledModel, ::testing::Values("kestrel", "outpost"));

TEST(CompiledModelFile, CollisionNodesKeepFlagsAndDynamicTrees)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	std::unique_ptr<Model> original = FromDefinition(&r, "outpost");
	ASSERT_TRUE(original);
	BinaryConverter bc(&r);
	std::unique_ptr<Model> loaded(bc.LoadFromData("outpost.sgm", Frame(bc.SaveToBytes(original.get()))));
	ASSERT_TRUE(loaded);
	struct Case {
		const char *node;
		uint32_t flag;
		bool dynamic;
	};
	for (const Case &c : { Case { "collision_pad1_cgeom", 1, false }, Case { "collision_port1_cgeom", 2, false },
			 Case { "collision_dbay_door_cgeom", 0, true } }) {
		SCOPED_TRACE(c.node);
		// The cast gives null for a node of another type as well as for a null node, so the one
		// assertion below covers both.
		auto *cg = dynamic_cast<CollisionGeometry *>(loaded->GetRoot()->FindNode(c.node));
		ASSERT_TRUE(cg);
		EXPECT_EQ(cg->GetTriFlag(), c.flag);
		EXPECT_EQ(cg->IsDynamic(), c.dynamic);
		auto *before = dynamic_cast<CollisionGeometry *>(original->GetRoot()->FindNode(c.node));
		ASSERT_TRUE(before);
		// Vertices are compared by count alone, while the indices have to match one by one.
		EXPECT_EQ(cg->GetVertices().size(), before->GetVertices().size());
		EXPECT_EQ(cg->GetIndices(), before->GetIndices());
	}
	// The dynamic door keeps its own tree in the compiled model's collision mesh.
	RefCountedPtr<CollMesh> coll = loaded->GetCollisionMesh();
	ASSERT_EQ(coll->GetDynGeomTrees().size(), 1u);
	EXPECT_EQ(coll->GetDynGeomTrees()[0]->GetNumTris(), 12u);
	EXPECT_EQ(coll->GetTotalTriangles(), original->GetCollisionMesh()->GetTotalTriangles());
}

TEST(CompiledModelFile, HugeCountsAreRejectedWithoutAllocating)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	std::unique_ptr<Model> original = FromDefinition(&r, "outpost");
	BinaryConverter bc(&r);
	std::string body = bc.SaveToBytes(original.get());
	// The material count follows magic, version and the name (4 + 7 bytes).
	const size_t at = 8 + 4 + original->GetName().size();
	// For "outpost" this overwrites bytes 19 to 22, and the count reads as 0xFFFFFFFF when
	// unsigned.
	for (int i = 0; i < 4; ++i) body[at + i] = char(0xff);
	// The exact type matters: a std::bad_alloc or std::length_error from sizing a container by
	// that count would fail the test.
	EXPECT_THROW(bc.LoadFromData("big.sgm", Frame(body)), LoadingError);
}

TEST(CompiledModelFile, VersionMagicAndOldStyle)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	BinaryConverter bc(&r);
	TestSupport::LogCapture log;
	// A body with the right magic and a version one below the supported one, and nothing after it.
	// The version has to be turned down before any further read, or this would throw instead of
	// giving null.
	Serializer::Writer w;
	w.Int32(SGM_STRING_ID);
	w.Int32(8);
	EXPECT_FALSE(bc.LoadFromData("old.sgm", Frame(w.GetData())));
	EXPECT_EQ(log.Count("SGM versioning (8) did not match the supported SGM_VERSION (9)"), 1);

	// Data that does not start as a frame is tried as the older style, so the message speaks of
	// that style even for plain junk.
	EXPECT_FALSE(bc.LoadFromData("junk.sgm", std::string("not a model at all")));
	EXPECT_EQ(log.Count("BinaryConverter failed to load old-style SGM called: junk.sgm"), 1);

	// An older file: the same body as raw deflate.
	std::unique_ptr<Model> original = FromDefinition(&r, "outpost");
	const std::string body = bc.SaveToBytes(original.get());
	// deflate() is called once with Z_FINISH, so the buffer must hold the whole output from the
	// start; it is cut to size afterwards.
	std::string deflated(compressBound(uLong(body.size())) + 64, '\0');
	z_stream zs {};
	// Negative window bits give raw deflate, without the zlib header and checksum.
	ASSERT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
	zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
	zs.avail_in = uInt(body.size());
	zs.next_out = reinterpret_cast<Bytef *>(deflated.data());
	zs.avail_out = uInt(deflated.size());
	// Z_STREAM_END says that all input was consumed and all output fitted; Z_OK would mean that
	// output is still waiting.
	ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
	deflated.resize(zs.total_out);
	deflateEnd(&zs);
	std::unique_ptr<Model> old(bc.LoadFromData("outpost.sgm", deflated));
	ASSERT_TRUE(old);
	EXPECT_EQ(bc.SaveToBytes(old.get()), body);
	// Cut short, the old file does not inflate.
	EXPECT_FALSE(bc.LoadFromData("outpost.sgm", deflated.substr(0, deflated.size() / 2)));
}

TEST(CompiledModelFile, LoaderPrefersCompiledAndSearchesByName)
{
	SceneTest::GameData data;
	data.Write("models/tiny/tiny.model", kTinyModel);
	data.Write("models/tiny/tiny.obj", kTinyObj);
	RecordingRenderer r;
	std::unique_ptr<Model> original = FromDefinition(&r, "tiny");
	ASSERT_TRUE(original);
	BinaryConverter bc(&r);
	// The upper-case extension is deliberate: both the loader and the search by name have to find
	// this file.
	data.Write("models/tiny/tiny.SGM", Frame(bc.SaveToBytes(original.get())));
	// From here on the text route cannot work, so a model that loads must be the compiled one. The
	// original had to be built before this line.
	data.Write("models/tiny/tiny.obj", "garbage that no importer reads");

	Loader withSgm(&r, false, true);
	std::unique_ptr<Model> compiled(withSgm.LoadModel("tiny"));
	ASSERT_TRUE(compiled);
	EXPECT_EQ(compiled->GetName(), "tiny");
	Loader withoutSgm(&r, false, false);
	// The delete frees the model should the load succeed against expectation.
	EXPECT_THROW(delete withoutSgm.LoadModel("tiny"), LoadingError);

	EXPECT_THROW(bc.Load("Tiny"), LoadingError); // names compare exactly
	std::unique_ptr<Model> byName(bc.Load("tiny"));
	EXPECT_TRUE(byName);
}
