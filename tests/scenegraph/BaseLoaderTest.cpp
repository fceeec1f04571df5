/*
 * Writes small model definitions, meshes and pattern files through GameData, loads them by name
 * with Loader, and checks the materials and patterns of the resulting model. The files have to be
 * written before LoadModel runs, since the loader reads them during that call. The last test takes
 * a loaded model further: it adds a mesh that the compiled format's reader refuses, saves the
 * model and expects a LoadingError on reading it back.
 */
#include "SceneTestSupport.h"

#include "collider/SerializerWriter.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/BinaryConverter.h"
#include "scenegraph/loader/Loader.h"
#include "scenegraph/loader/Lz4Frame.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	const char *kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl %s\nf 1/1 2/2 3/3\n";

	std::string Tri(const std::string &material)
	{
		// Only the first "%s" is replaced, as plain text and not through printf. The placeholder
		// has to be there: replace() throws std::out_of_range when find() gives npos.
		std::string s = kTri;
		return s.replace(s.find("%s"), 2, material);
	}

	// Any bytes do for a pattern file: the dummy renderer decodes nothing it is not shown.
	const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8);

} // namespace

TEST(BaseLoader, MaterialsAreSharedPerNameAndFallBackToTheFirst)
{
	SceneTest::GameData data;
	// The definition declares glass first, but the first mesh uses hull, so the order checked
	// below is that of first use and not of declaration.
	data.Write("models/mats/mats.model", "material glass\nopacity 50\nmaterial hull\nambient 1 1 1\nlod 1\nmesh a.obj\nmesh b.obj\nmesh c.obj\n");
	data.Write("models/mats/a.obj", Tri("hull"));
	data.Write("models/mats/b.obj", Tri("hull"));
	data.Write("models/mats/c.obj", Tri("glass"));
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("mats"));
	ASSERT_TRUE(m);
	// Two meshes of "hull" with one vertex format share one material: two entries in all.
	ASSERT_EQ(m->GetNumMaterials(), 2u);
	EXPECT_EQ(m->GetMaterials()[0].first, "hull");
	EXPECT_EQ(m->GetMaterials()[1].first, "glass");
	// Opacity is a percentage: 50 of 100 gives 127.5 of 255, cut to 127.
	EXPECT_EQ(m->GetMaterials()[1].second->diffuse.a, 127);
	EXPECT_EQ(m->GetMaterials()[0].second->diffuse.a, 255);
	EXPECT_FALSE(m->SupportsPatterns());
}

TEST(BaseLoader, PatternFilesBesideTheDefinition)
{
	SceneTest::GameData data;
	data.Write("models/pat/pat.model", "material hull\nuse_patterns\nmesh pat.obj\n");
	data.Write("models/pat/pat.obj", Tri("hull"));
	// Upper case is accepted in the extension but not in the leading "pattern", and the extension
	// has to end the name. Pattern03.png and pattern04.png.bak drop out, which leaves three of the
	// five.
	for (const char *name : { "pattern01.png", "pattern02_n_s.PNG", "Pattern03.png", "pattern04.png.bak", "pattern.dds" })
		data.Write(std::string("models/pat/") + name, kPng);
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("pat"));
	ASSERT_TRUE(m);
	std::map<std::string, const Pattern *> found;
	for (const Pattern &p : m->GetPatterns()) found[p.name] = &p;
	ASSERT_EQ(found.size(), 3u);
	ASSERT_TRUE(found.count("pattern01.png") && found.count("pattern02_n_s.PNG") && found.count("pattern.dds"));
	// The flags are read by position in the name: "pattern01.png" has 'p' at index 10 and 'g' at
	// index 12, so it carries neither flag letter.
	EXPECT_TRUE(found["pattern01.png"]->smoothPattern);
	EXPECT_FALSE(found["pattern01.png"]->smoothColor);
	EXPECT_FALSE(found["pattern02_n_s.PNG"]->smoothPattern); // "n" at index 10
	EXPECT_TRUE(found["pattern02_n_s.PNG"]->smoothColor); // "s" at index 12

	// Without pattern files: one white "Dummy" pattern.
	data.Write("models/nopat/nopat.model", "material hull\nuse_patterns\nmesh nopat.obj\n");
	data.Write("models/nopat/nopat.obj", Tri("hull"));
	std::unique_ptr<Model> plain(loader.LoadModel("nopat"));
	ASSERT_EQ(plain->GetNumPatterns(), 1u);
	EXPECT_EQ(plain->GetPatterns()[0].name, "Dummy");
}

TEST(BaseLoader, UnreadableDefinitionAndUnsupportedVertexFormat)
{
	SceneTest::GameData data;
	data.Write("models/t/t.model", "material m\nmesh t.obj\n");
	data.Write("models/t/t.obj", Tri("m"));
	RecordingRenderer r;
	Loader loader(&r, false, false);
	std::unique_ptr<Model> m(loader.LoadModel("t"));
	ASSERT_TRUE(m);
	// A mesh with vertex colours has no place in a compiled model's reader.
	Graphics::Material *mat = m->GetMaterials()[0].second.Get();
	StaticGeometry *g = SceneTest::MakeGeometry(&r, mat, "coloured");
	g->GetMeshAt(0).vertexAttribs = 0x0F;
	m->GetRoot()->AddChild(g);
	BinaryConverter bc(&r);
	// Saving accepts the odd vertex format; the refusal comes from the reader, so just the load
	// sits in the try block.
	const std::string body = bc.SaveToBytes(m.get());
	try {
		delete bc.LoadFromData("t.sgm", lz4::CompressFrame(body.data(), body.size(), 6));
		FAIL();
	} catch (const LoadingError &e) {
		EXPECT_STREQ(e.what(), "t.sgm: Unsupported vertex format");
	}
	EXPECT_EQ(loader.LoadModelDefinition("models/t/missing.model"), nullptr);
}
