// Model files as a hostile mod or a damaged download would bring them: meshes of lines and
// points, compiled models nested without end or decompressing to gigabytes, definitions with
// values no model can take, and links and special files in the data folder. Each is a clear
// LoadingError naming the file, never a crash, a hang or a file read from elsewhere.

#include "SceneTestSupport.h"

#include "collider/CollMesh.h"
#include "collider/CollisionMeshTree.h"
#include "collider/SerializerWriter.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/Lz4Frame.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	const char *kTriObj = "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n";

	// A glTF file of one node "shape" whose one primitive draws three vertices in the given mode.
	std::string Gltf(int mode)
	{
		return std::string(R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
						   R"("nodes":[{"name":"shape","mesh":0}],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"mode":)") +
			std::to_string(mode) +
			R"(}]}],"buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],)"
			R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
			R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}]})";
	}

	// The text of the LoadingError of loading the model, or "loaded" / "null".
	std::string LoadError(Loader &loader, const std::string &name)
	{
		try {
			std::unique_ptr<Model> m(loader.LoadModel(name));
			return m ? "loaded" : "null";
		} catch (const LoadingError &e) {
			return e.what();
		}
	}

	std::string RawDeflate(const std::string &in)
	{
		z_stream zs {};
		deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
		std::string out(deflateBound(&zs, uLong(in.size())), '\0');
		zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
		zs.avail_in = uInt(in.size());
		zs.next_out = reinterpret_cast<Bytef *>(out.data());
		zs.avail_out = uInt(out.size());
		deflate(&zs, Z_FINISH);
		out.resize(zs.total_out);
		deflateEnd(&zs);
		return out;
	}

	std::string NodeRecord(const std::string &name, uint32_t children)
	{
		Serializer::Writer w;
		w.String("Group");
		w.String(name);
		w.Int32(NODE_SOLID);
		w.Int32(0);
		w.Int32(children);
		return w.GetData();
	}

} // namespace

TEST(HostileModels, LineAndPointMeshesFailTheModelNamingTheMesh)
{
	SceneTest::GameData data;
	struct Case {
		const char *file;
		std::string mesh;
	};
	const Case cases[] = {
		{ "lines.obj", "o wire\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n" },
		{ "points.obj", "o dots\nv 0 0 0\nv 1 0 0\nv 0 1 0\np 1 2 3\n" },
		{ "points.gltf", Gltf(0) },
		{ "lines.gltf", Gltf(1) },
	};
	RecordingRenderer r;
	Loader loader(&r, false, false);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		const std::string name = std::string("m_") + std::filesystem::path(c.file).stem().string() + "_" +
			std::filesystem::path(c.file).extension().string().substr(1);
		data.Write("models/lp/" + name + ".model", std::string("material m\nmesh ") + c.file + "\n");
		data.Write(std::string("models/lp/") + c.file, c.mesh);
		const std::string err = LoadError(loader, name);
		EXPECT_EQ(err.rfind(std::string("models/lp/") + c.file + ":\n", 0), 0u) << err;
		EXPECT_NE(err.find("is made of lines or points"), std::string::npos) << err;
	}

	// A collision file of lines has no triangles to collide with either.
	data.Write("models/lp/coll.model", "material m\nmesh tri.obj\ncollision lines.obj\n");
	data.Write("models/lp/tri.obj", kTriObj);
	const std::string err = LoadError(loader, "coll");
	EXPECT_EQ(err.rfind("models/lp/lines.obj:\n", 0), 0u) << err;
	EXPECT_NE(err.find("lines or points"), std::string::npos) << err;

	// The triangle mesh beside them loads.
	data.Write("models/lp/fine.model", "material m\nmesh tri.obj\n");
	EXPECT_EQ(LoadError(loader, "fine"), "loaded");
}

// Exported meshes often hold a few triangles collapsed to a line or a point, which the import
// turns into line and point primitives beside the mesh's triangles: those are dropped with one
// warning naming the mesh and how many went; the model loads, and draws and collides with its
// triangles alone.
TEST(HostileModels, LinesAndPointsBesideTrianglesAreDroppedWithOneWarning)
{
	SceneTest::GameData data;
	// One good triangle, one with two corners at one place (a line) and one with all three (a point).
	const std::string hull = "o hull\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 1 4\nf 2 2 2\n";
	data.Write("models/dg/hull.obj", hull);
	data.Write("models/dg/both.obj", "o both\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\nl 1 4\n");
	data.Write("models/dg/wire.obj", "o wire\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n");
	// A collapsed triangle beside a drawn line: the model's import finds two lines, the collision
	// shape's (without the clean-up) one.
	data.Write("models/dg/self.obj", "o self\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\nf 1 2 3\nf 1 1 4\nl 1 4\n");
	// Two parts of one file, each with a collapsed triangle.
	data.Write("models/dg/parts.obj", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 1 2\n"
									  "o b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nf 4 5 6\nf 6 6 6\n");
	struct Case {
		const char *model;
		const char *definition;
		std::string warning; // "" : none
		int warnings; // lines of "fewer than three corners"
	} cases[] = {
		{ "degenerate", "material m\nmesh hull.obj\n", "mesh hull: 2 primitives of fewer than three corners dropped beside its triangles", 1 },
		{ "mixed", "material m\nmesh both.obj\n", "mesh both: 1 primitive of fewer than three corners dropped beside its triangles", 1 },
		// A collision file is read without the import's clean-up: its lines stay in the mesh.
		{ "collides", "material m\nmesh hull.obj\ncollision both.obj\n", "both.obj: mesh both: 1 primitive of fewer than three corners", 2 },
		// One warning a file: a mesh file that is also the collision shape is warned about once.
		{ "itself", "material m\nmesh self.obj\ncollision self.obj\n", "self.obj: mesh self: 2 primitives of fewer than three corners dropped beside its triangles", 1 },
		{ "parts", "material m\nmesh parts.obj\n", "parts.obj: meshes a, b: 2 primitives of fewer than three corners dropped beside their triangles", 1 },
	};
	RecordingRenderer r;
	Loader loader(&r, false, false);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.model);
		data.Write(std::string("models/dg/") + c.model + ".model", c.definition);
		TestSupport::LogCapture log;
		std::unique_ptr<Model> m;
		try {
			m.reset(loader.LoadModel(c.model));
		} catch (const LoadingError &e) {
			FAIL() << e.what();
		}
		ASSERT_TRUE(m);
		EXPECT_EQ(log.Count("fewer than three corners"), c.warnings);
		EXPECT_EQ(log.Count(c.warning), 1);
		// A collision file's mesh collides as its triangles alone.
		ASSERT_TRUE(m->GetCollisionMesh());
		if (c.model == std::string("collides")) {
			EXPECT_EQ(m->GetCollisionMesh()->GetGeomTree()->GetNumTris(), 1u);
		}
	}
	// Lines alone still fail their model.
	data.Write("models/dg/wired.model", "material m\nmesh wire.obj\n");
	EXPECT_NE(LoadError(loader, "wired").find("is made of lines or points"), std::string::npos);
}

TEST(HostileModels, NestingOfCompiledModelsIsBounded)
{
	SceneTest::GameData data;
	data.Write("models/d/d.model", "material m\nmesh tri.obj\n");
	data.Write("models/d/tri.obj", kTriObj);
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("d"));
	ASSERT_TRUE(m);
	Group *marker = new Group(&r);
	marker->SetName("marker");
	marker->SetNodeMask(NODE_SOLID);
	marker->SetNodeFlags(0);
	m->GetRoot()->AddChild(marker);
	BinaryConverter bc(&r);
	const std::string body = bc.SaveToBytes(m.get());
	const std::string markerRecord = NodeRecord("marker", 0);
	const size_t at = body.find(markerRecord);
	ASSERT_NE(at, std::string::npos);

	// The marker sits below a chain of groups: its depth is the chain's length plus one.
	auto withChain = [&](size_t chain) {
		std::string nested;
		nested.reserve(chain * 24);
		for (size_t i = 0; i < chain; ++i) nested += NodeRecord("n", 1);
		return lz4::CompressFrame((body.substr(0, at) + nested + body.substr(at)).data(),
			at + nested.size() + body.size() - at, 6);
	};
	struct Case {
		size_t chain;
		bool loads;
	};
	for (const Case &c : { Case { 511, true }, Case { 512, false }, Case { 40000, false } }) {
		SCOPED_TRACE(c.chain);
		try {
			std::unique_ptr<Model> loaded(bc.LoadFromData("deep.sgm", withChain(c.chain)));
			EXPECT_TRUE(c.loads);
			EXPECT_TRUE(loaded && loaded->GetRoot()->FindNode("marker"));
		} catch (const LoadingError &e) {
			EXPECT_FALSE(c.loads) << e.what();
			EXPECT_STREQ(e.what(), "deep.sgm: nodes nested deeper than 512 levels");
		}
	}

	// What the reader refuses is never written.
	Group *parent = m->GetRoot();
	for (int i = 0; i < 600; ++i) {
		Group *g = new Group(&r);
		parent->AddChild(g);
		parent = g;
	}
	EXPECT_THROW(bc.SaveToBytes(m.get()), LoadingError);
}

TEST(HostileModels, DecompressionIsCappedNamingTheFile)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	BinaryConverter bc(&r);
	// Small files may still grow to 16 MiB; a megabyte of file to 64; nothing beyond 256.
	EXPECT_EQ(MaxModelBodySize(1000), size_t(16) << 20);
	EXPECT_EQ(MaxModelBodySize(size_t(1) << 20), size_t(64) << 20);
	EXPECT_EQ(MaxModelBodySize(size_t(12) << 20), size_t(256) << 20);

	const std::string bomb(size_t(17) << 20, '\0');
	const std::string lz4Bomb = lz4::CompressFrame(bomb.data(), bomb.size(), 1);
	const std::string deflateBomb = RawDeflate(bomb);
	ASSERT_LT(lz4Bomb.size(), size_t(256) << 10);
	for (const std::string *file : { &lz4Bomb, &deflateBomb }) {
		try {
			delete bc.LoadFromData("bomb.sgm", *file);
			ADD_FAILURE() << "a body beyond the cap was read";
		} catch (const LoadingError &e) {
			EXPECT_EQ(std::string(e.what()).rfind("bomb.sgm: ", 0), 0u) << e.what();
			EXPECT_NE(std::string(e.what()).find("larger than 16777216 bytes"), std::string::npos) << e.what();
		}
	}

	// Below the cap the body is read as usual (here: not a model, so nothing).
	const std::string zeros(size_t(15) << 20, '\0');
	EXPECT_EQ(bc.LoadFromData("zeros.sgm", lz4::CompressFrame(zeros.data(), zeros.size(), 1)), nullptr);
	EXPECT_EQ(bc.LoadFromData("zeros.sgm", RawDeflate(zeros)), nullptr);
}

TEST(HostileModels, DefinitionValuesNoModelCanTakeNameTheLine)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Loader loader(&r, false, false);
	struct Case {
		std::string text;
		const char *message; // the beginning of the error
	};
	const Case cases[] = {
		// Block format: a symbol where a block opens, numbers beyond a float, negative sizes, NUL.
		{ "version 2\nmaterial 'm' ;\nlod 1 { mesh 'a.obj' }\n", "Failed to parse! (x.model:2:" },
		{ "version 2\nmaterial 'm' {}\nlod 1 ( mesh 'a.obj' }\n", "Failed to parse! (x.model:3:" },
		{ "version 2\nmaterial 'm' {\n diffuse 1 1e39 1\n}\nlod 1 { mesh 'a.obj' }\n", "Failed to parse! (x.model:3:" },
		{ "version 2\nlod 1e39 { mesh 'a.obj' }\n", "Failed to parse! (x.model:2:" },
		{ "version 2\nlod 1 { mesh 'a.obj' }\nanim 'a' 0 1e39\n", "Failed to parse! (x.model:3:" },
		{ "version 2\nlod 1 { mesh 'a.obj' }\nbound capsule b 's' 'e' -1e39\n", "Failed to parse! (x.model:3:" },
		{ "version 2\nlod -50 { mesh 'a.obj' }\n", "Failed to parse! (x.model:2:" },
		{ std::string("version 2\nlod 1 {\n mesh 'a\0b.obj'\n}\n", 36), "Failed to parse! (x.model:3:" },
		// Line format.
		{ "material m\nlod -50\nmesh a.obj\n", "Error parsing line 2:" },
		{ "material m\nlod 1e39\nmesh a.obj\n", "Error parsing line 2:" },
		{ std::string("material m\nmesh a\0b.obj\n", 24), "Error parsing line 2:" },
		{ "material m\nmesh a.obj\nanim x 0 1e400\n", "Error parsing line 3:" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		data.Write("models/v/x.model", c.text);
		TestSupport::LogCapture log;
		try {
			loader.LoadModelDefinition("models/v/x.model");
			ADD_FAILURE() << "accepted";
		} catch (const LoadingError &e) {
			EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
		}
	}

	// A bound must run between tags the meshes made.
	data.Write("models/v/bounded.model", "material m\nmesh tri.obj\nbound capsule body tag_nose tag_tail 1\n");
	data.Write("models/v/tri.obj", kTriObj);
	EXPECT_EQ(LoadError(loader, "bounded"), "bounded: bound body names the tag tag_nose, which no mesh of the model has");
}

TEST(HostileModels, LinksOutOfTheDataFolderAndSpecialFilesAreNotRead)
{
	namespace fs = std::filesystem;
	SceneTest::GameData data;
	TestSupport::TempDir outside;
	outside.Write("secret.model", "material m\nmesh secret-line-one.obj\n");
	outside.Write("box.obj", kTriObj);
	const fs::path root = data.Dir().Path();
	data.Write("models/t/t.obj", kTriObj);
	fs::create_directories(root / "models/l");
	fs::create_symlink(outside / "secret.model", root / "models/l/linked.model");
	data.Write("models/k/k.model", "material m\nmesh out.obj\n");
	fs::create_symlink(outside / "box.obj", root / "models/k/out.obj");
	// A link that stays inside the folder is followed as before.
	data.Write("models/i/i.model", "material m\nmesh inner.obj\n");
	fs::create_symlink("../t/t.obj", root / "models/i/inner.obj");
	// A FIFO named like a definition: reading it would wait for a writer for ever.
	fs::create_directories(root / "models/f");
	ASSERT_EQ(::mkfifo((root / "models/f/f.model").c_str(), 0600), 0);
	data.Write("models/g/g.model", "material m\nmesh g.obj\n");
	ASSERT_EQ(::mkfifo((root / "models/g/g.obj").c_str(), 0600), 0);

	RecordingRenderer r;
	Loader loader(&r, false, false);
	const std::string linked = LoadError(loader, "linked");
	EXPECT_EQ(linked, "models/l/linked.model: a link that leads out of its folder");
	const std::string mesh = LoadError(loader, "k");
	EXPECT_EQ(mesh.rfind("models/k/out.obj:\nAssimp ", 0), 0u) << mesh;
	EXPECT_EQ(LoadError(loader, "i"), "loaded");
	EXPECT_EQ(LoadError(loader, "f"), "File not found"); // not a regular file: not a definition
	const std::string fifoMesh = LoadError(loader, "g");
	EXPECT_EQ(fifoMesh.rfind("models/g/g.obj:\nAssimp ", 0), 0u) << fifoMesh;
	EXPECT_THROW(loader.LoadModelDefinition("models/f/f.model"), LoadingError);
}

TEST(HostileModels, DamagedCompiledModelFallsBackToTheDefinition)
{
	SceneTest::GameData data;
	data.Write("models/s/s.model", "material m\nmesh tri.obj\n");
	data.Write("models/s/tri.obj", kTriObj);
	// An LZ4 frame header followed by junk.
	data.Write("models/s/s.sgm", std::string("\x04\x22\x4d\x18\x60\x70\x73junk junk junk", 21));
	RecordingRenderer r;
	Loader loader(&r, false, true);
	TestSupport::LogCapture log;
	std::unique_ptr<Model> m(loader.LoadModel("s"));
	ASSERT_TRUE(m);
	EXPECT_EQ(m->GetName(), "s");
	EXPECT_EQ(log.Count("models/s/s.sgm: "), 1);
	EXPECT_EQ(log.Count("loading the definition models/s/s.model instead"), 1);

	// Without a definition the damaged file is the error.
	data.Write("models/o/o.sgm", std::string("\x04\x22\x4d\x18\x60\x70\x73junk", 11));
	const std::string err = LoadError(loader, "o");
	EXPECT_EQ(err.rfind("models/o/o.sgm: ", 0), 0u) << err;
}
