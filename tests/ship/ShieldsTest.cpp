// Shields on a model: which meshes become shields and with which materials, the hit queue and
// what the shader is handed each frame, hiding, and the saved form. Drawn results are checked in
// ShieldsGLTest.cpp.

#include "ship/Shields.h"

#include "core/matrix4x4.h"
#include "support/TestData.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/dummy/Material.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/shaders/Shader.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/StaticGeometry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <memory>

namespace {

	// Keeps what the shields hand a material.
	class ShieldMaterial : public Graphics::Dummy::Material {
	public:
		// The shader name is kept so the tests can tell a clone of the shared shield material
		// ("shield") from the material a mesh was built with ("multi").
		ShieldMaterial(const std::string &shader, const Graphics::MaterialDescriptor &d, const Graphics::RenderStateDesc &s) :
			Graphics::Dummy::Material(d, s), shader(shader) {}
		// Takes a block only under the hit buffer's name and at exactly the size of HitBlock. The
		// bytes are copied, so the tests can read them after the shields' own block has changed or
		// gone. Refused calls leave the upload count alone.
		bool SetBufferData(size_t name, void *data, size_t size) override
		{
			if (name != Shields::HIT_BUFFER_NAME || size != sizeof(Shields::HitBlock)) return false;
			std::memcpy(&block, data, size);
			++uploads;
			return true;
		}
		bool SetBuffer(size_t name, Graphics::UniformBuffer *buffer, Graphics::BufferRange range) override
		{
			if (name != Shields::HIT_BUFFER_NAME) return false;
			boundBuffer = buffer;
			boundRange = range;
			return true;
		}
		bool SetPushConstant(size_t name, int i) override
		{
			if (name != Shields::HIT_COUNT_NAME) return false;
			hitCount = i;
			return true;
		}
		std::string shader;
		Shields::HitBlock block;
		int uploads = 0;
		// Starts at -1, a value no real count has, so a 0 read later proves that a count of zero
		// was really sent.
		int hitCount = -1;
		Graphics::UniformBuffer *boundBuffer = nullptr;
		Graphics::BufferRange boundRange;
	};

	class ShieldRenderer : public Graphics::RendererDummy {
	public:
		// Every material this renderer makes is a ShieldMaterial, and the static casts in
		// CloneMaterial, GetMaterialRenderState and MaterialOf depend on that. The caller takes
		// ownership of the new object.
		Graphics::Material *CreateMaterial(const std::string &shader, const Graphics::MaterialDescriptor &d, const Graphics::RenderStateDesc &s, const Graphics::VertexFormatDesc &) override
		{
			return new ShieldMaterial(shader, d, s);
		}
		// The clone takes its shader name and diffuse colour from the source, but its descriptor
		// and render state from the arguments. Its upload and hit counts start afresh. The call is
		// counted and its vertex format kept so the tests can see how often the shields clone, and
		// for which layout.
		Graphics::Material *CloneMaterial(const Graphics::Material *source, const Graphics::MaterialDescriptor &d, const Graphics::RenderStateDesc &s, const Graphics::VertexFormatDesc &f) override
		{
			++clones;
			lastCloneFormat = f;
			auto *m = new ShieldMaterial(static_cast<const ShieldMaterial *>(source)->shader, d, s);
			m->diffuse = source->diffuse;
			return m;
		}
		const Graphics::RenderStateDesc &GetMaterialRenderState(const Graphics::Material *m) override
		{
			return static_cast<const ShieldMaterial *>(m)->GetRenderState();
		}
		int clones = 0;
		Graphics::VertexFormatDesc lastCloneFormat;
	};

	// The two sets differ only in the tangent bit (0x2b = 0x0b + 0x20), which is enough to make
	// them separate layouts for the shields' material cache.
	constexpr Graphics::VertexAttribSet kFull = 0x2b; // position, normal, uv0, tangent
	constexpr Graphics::VertexAttribSet kPlain = 0x0b; // position, normal, uv0

	// The time in milliseconds that Shields::clock reports. Tests move it by hand, and it keeps
	// its value from one test to the next, so a test that checks times must set it first.
	uint32_t g_now = 0;

	class ShieldsTest : public ::testing::Test {
	protected:
		// Runs once for the whole suite. The renderer must exist before Init, which is handed it
		// to make the shared material, and all tests then share that material and the renderer's
		// clone counter.
		static void SetUpTestSuite()
		{
			s_data = new GraphicsTest::GameData();
			s_renderer = new ShieldRenderer();
			Shields::clock.Fill("ShieldsTest", [] { return g_now; });
			Shields::Init(s_renderer);
		}
		// Undoes the set-up in reverse: the shared material is released while the renderer it came
		// from still exists.
		static void TearDownTestSuite()
		{
			Shields::Uninit();
			Shields::clock.Clear();
			delete s_renderer;
			s_renderer = nullptr;
			delete s_data; // takes the checkout's data out of the union again
			s_data = nullptr;
		}

		// Gives the geometry a single mesh with a "multi" material of its own, so a test can see
		// whether ApplyModel replaced it. The vertex contents are never filled in; only the
		// attribute set matters here. The returned pointer is for convenience, as the node is
		// already attached to its parent.
		SceneGraph::StaticGeometry *AddGeometry(SceneGraph::Group *parent, const std::string &name, Graphics::VertexAttribSet attribs)
		{
			auto *g = new SceneGraph::StaticGeometry(s_renderer);
			g->SetName(name);
			RefCountedPtr<Graphics::VertexBuffer> vb(s_renderer->CreateVertexBuffer(Graphics::BufferUsage::STATIC, 3, 44));
			RefCountedPtr<Graphics::Material> own(s_renderer->CreateMaterial("multi", {}, {}, Graphics::VertexFormatDesc::FromAttribSet(attribs)));
			g->AddMesh(attribs, vb.Get(), nullptr, own.Get());
			parent->AddChild(g);
			return g;
		}

		// front (full layout) under a node moved to (1, 2, 3), then back (full) and inner (plain)
		// at the root.
		std::unique_ptr<SceneGraph::Model> MakeShieldModel()
		{
			// The order in which the nodes are added matters: the tests index the resulting
			// shields as 0 front, 1 back and 2 inner.
			auto model = std::make_unique<SceneGraph::Model>(s_renderer, "test_shield");
			auto *moved = new SceneGraph::MatrixTransform(s_renderer, matrix4x4f::Translation(1.0f, 2.0f, 3.0f));
			model->GetRoot()->AddChild(moved);
			AddGeometry(moved, "front", kFull);
			AddGeometry(model->GetRoot(), "back", kFull);
			AddGeometry(model->GetRoot(), "inner", kPlain);
			return model;
		}

		// Looks at mesh 0 only, which is enough because AddGeometry adds exactly one mesh to each
		// geometry.
		static ShieldMaterial *MaterialOf(const Shields::Shield &s) { return static_cast<ShieldMaterial *>(s.mesh->GetMeshAt(0).material.Get()); }

		static GraphicsTest::GameData *s_data;
		static ShieldRenderer *s_renderer;
	};
	GraphicsTest::GameData *ShieldsTest::s_data = nullptr;
	ShieldRenderer *ShieldsTest::s_renderer = nullptr;

} // namespace

// The shared material is not read directly. A clone made by ApplyModel is inspected instead, since
// it carries the shader, diffuse, descriptor and render state that the shields passed on.
TEST_F(ShieldsTest, InitMakesTheSharedMaterial)
{
	// Init ran in the suite's set-up; its material is the template of every clone.
	auto model = MakeShieldModel();
	Shields shields;
	shields.ApplyModel(model.get());
	ShieldMaterial *m = MaterialOf(shields.GetShields()[0]);
	EXPECT_EQ(m->shader, "shield");
	EXPECT_TRUE(m->GetDescriptor().lighting);
	EXPECT_FALSE(m->GetDescriptor().alphaTest);
	EXPECT_EQ(m->GetDescriptor().textures, 0);
	const Graphics::RenderStateDesc &rs = m->GetRenderState();
	EXPECT_EQ(rs.blendMode, Graphics::BlendMode::ALPHA);
	EXPECT_EQ(rs.cullMode, Graphics::CullMode::NONE);
	EXPECT_EQ(rs.primitiveType, Graphics::PrimitiveType::TRIANGLES);
	EXPECT_TRUE(rs.depthTest);
	// Depth is tested but not written: nearer solid objects still hide the shield, while the
	// see-through shield does not block what is drawn behind it later.
	EXPECT_FALSE(rs.depthWrite);
	EXPECT_EQ(m->diffuse, Color(1, 1, 1, 1));
	EXPECT_TRUE(Shields::IsInitialised());
}

TEST_F(ShieldsTest, ApplyModelTakesEveryStaticGeometryWithOneMaterialPerLayout)
{
	auto model = MakeShieldModel();
	Shields shields;
	// The renderer outlives each test and its counter is never reset, so only the difference from
	// here on is meaningful.
	const int clonesBefore = s_renderer->clones;
	shields.ApplyModel(model.get());

	const auto &list = shields.GetShields();
	ASSERT_EQ(list.size(), 3u);
	EXPECT_EQ(list[0].mesh->GetName(), "front");
	EXPECT_EQ(list[1].mesh->GetName(), "back");
	EXPECT_EQ(list[2].mesh->GetName(), "inner");
	for (const auto &s : list) {
		EXPECT_EQ(s.mesh->GetNodeMask(), uint32_t(SceneGraph::NODE_TRANSPARENT));
		EXPECT_EQ(s.colour, Color3ub(255, 255, 255));
		EXPECT_EQ(MaterialOf(s)->shader, "shield");
	}
	// The shield records the transform gathered from the nodes above its mesh: front sits under
	// the moved node, while back hangs from the root and gets the identity.
	EXPECT_EQ(list[0].transform, matrix4x4f::Translation(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(list[1].transform, matrix4x4f::Identity());
	// Two layouts: front and back share one clone, inner has its own.
	EXPECT_EQ(shields.GetNumCachedMaterials(), 2u);
	EXPECT_EQ(s_renderer->clones - clonesBefore, 2);
	EXPECT_EQ(MaterialOf(list[0]), MaterialOf(list[1]));
	EXPECT_NE(MaterialOf(list[0]), MaterialOf(list[2]));
	// Inner is visited last, so the plain layout is the last one cloned for.
	EXPECT_EQ(s_renderer->lastCloneFormat, Graphics::VertexFormatDesc::FromAttribSet(kPlain));
	EXPECT_EQ(shields.GetFirstShieldMesh(), list[0].mesh.Get());

	// Applying again (another instance of the same model) reuses the cache.
	auto again = MakeShieldModel();
	shields.ApplyModel(again.get());
	// The new model's shields replace the old ones: still 3, not 6. The cache is keyed by layout
	// rather than by model, so no further clone is made.
	EXPECT_EQ(shields.GetShields().size(), 3u);
	EXPECT_EQ(shields.GetShields()[0].mesh->GetName(), "front");
	EXPECT_EQ(s_renderer->clones - clonesBefore, 2);

	// Clearing drops the cached materials as well as the list, unlike applying another model.
	shields.ClearShields();
	EXPECT_TRUE(shields.GetShields().empty());
	EXPECT_EQ(shields.GetNumCachedMaterials(), 0u);
	EXPECT_EQ(shields.GetFirstShieldMesh(), nullptr);

	// A model without static geometry gives no shields.
	SceneGraph::Model empty(s_renderer, "bare");
	shields.ApplyModel(&empty);
	EXPECT_TRUE(shields.GetShields().empty());
	EXPECT_EQ(shields.GetFirstShieldMesh(), nullptr);
}

TEST_F(ShieldsTest, HitsLastOneSecondAndTheEightOldestGoToTheShader)
{
	auto model = MakeShieldModel();
	Shields shields;
	shields.ApplyModel(model.get());
	shields.SetEnabled(true);
	ShieldMaterial *full = MaterialOf(shields.GetShields()[0]);
	ShieldMaterial *plain = MaterialOf(shields.GetShields()[2]);

	g_now = 5000;
	for (int i = 0; i < 9; ++i) {
		shields.AddHit(vector3d(i, 0.5, -i));
		// After the loop the hits start at 5000, 5010 and so on up to 5080, each ending 1000 ms
		// after its start.
		g_now += 10; // hit i starts at 5000 + 10 i
	}
	ASSERT_EQ(shields.GetHits().size(), 9u);
	EXPECT_EQ(shields.GetHits()[0].start, 5000u);
	EXPECT_EQ(shields.GetHits()[0].end, 6000u);

	g_now = 5250;
	shields.Update(0.75f, 0.5f);
	// Front's and inner's materials are separate clones, so both must receive the same block. Each
	// hit slot holds x, y, z and the elapsed fraction: (5250 - 5000) / 1000 = 0.25 for the first.
	for (ShieldMaterial *m : { full, plain }) {
		EXPECT_EQ(m->hitCount, 8);
		EXPECT_EQ(m->block.hits[0][0], 0.0f);
		EXPECT_EQ(m->block.hits[0][3], 0.25f); // a quarter of its second gone
		EXPECT_EQ(m->block.hits[7][0], 7.0f); // the eighth oldest; the ninth waits
		EXPECT_EQ(m->block.hits[7][1], 0.5f);
		EXPECT_EQ(m->block.hits[7][2], -7.0f);
		EXPECT_EQ(m->block.strength, 0.5f);
		EXPECT_EQ(m->block.cooldown, 0.75f);
	}

	// The first hit stays while its end time is now, and goes a millisecond later.
	g_now = 6000;
	shields.Update(1.0f, 1.0f);
	EXPECT_EQ(shields.GetHits().size(), 9u);
	g_now = 6001;
	shields.Update(1.0f, 1.0f);
	ASSERT_EQ(shields.GetHits().size(), 8u);
	EXPECT_EQ(full->hitCount, 8);
	EXPECT_EQ(full->block.hits[0][0], 1.0f);
	// With the first hit gone the others move up one slot, so hit 8, whose x is 8, now fills slot
	// 7.
	EXPECT_EQ(full->block.hits[7][0], 8.0f); // the ninth is sent now

	// All over: nothing is sent, and the unused slots are zero.
	g_now = 7000;
	shields.Update(1.0f, 1.0f);
	EXPECT_TRUE(shields.GetHits().empty());
	EXPECT_EQ(full->hitCount, 0);
	EXPECT_EQ(full->block.hits[0][0], 0.0f);
	EXPECT_EQ(full->block.hits[0][3], 0.0f);
}

// Watches the upload count and the node masks together: a hidden shield has mask 0, so it is not
// drawn, and its material gets no data either.
TEST_F(ShieldsTest, DisabledOrSpentShieldsAreHiddenAndSendNothing)
{
	auto model = MakeShieldModel();
	Shields shields;
	shields.ApplyModel(model.get());
	ShieldMaterial *m = MaterialOf(shields.GetShields()[0]);
	shields.AddHit(vector3d(1, 2, 3));

	const int before = m->uploads;
	// A new Shields object starts disabled, so full strength alone does not show it.
	shields.Update(1.0f, 1.0f); // not enabled
	EXPECT_EQ(m->uploads, before);
	for (const auto &s : shields.GetShields())
		EXPECT_EQ(s.mesh->GetNodeMask(), 0u);

	shields.SetEnabled(true);
	shields.Update(1.0f, 0.0f); // no strength left
	EXPECT_EQ(m->uploads, before);
	for (const auto &s : shields.GetShields())
		EXPECT_EQ(s.mesh->GetNodeMask(), 0u);

	shields.Update(1.0f, 0.3f);
	// One upload, although front and back both use this material: data is sent once per cached
	// material, not once per mesh.
	EXPECT_EQ(m->uploads, before + 1);
	for (const auto &s : shields.GetShields())
		EXPECT_EQ(s.mesh->GetNodeMask(), uint32_t(SceneGraph::NODE_TRANSPARENT));
}

// Colours are matched by mesh name and not by position in the array, which the renamed entry below
// brings out.
TEST_F(ShieldsTest, SavedFormKeepsColoursByMeshName)
{
	auto model = MakeShieldModel();
	Shields shields;
	shields.ApplyModel(model.get());
	shields.SetEnabled(true);
	shields.SetColor(Color3ub(10, 20, 30));

	Json saved = Json::object();
	shields.SaveToJson(saved);
	EXPECT_EQ(saved["enabled"], true);
	EXPECT_EQ(saved["num_shields"], 3);
	ASSERT_EQ(saved["shield_array"].size(), 3u);
	EXPECT_EQ(saved["shield_array"][1]["mesh_name"], "back");
	EXPECT_EQ(saved["shield_array"][1]["color"], Json::parse("[10, 20, 30]"));

	// Only the meshes that still exist take their colours back; the rest stay white.
	saved["shield_array"][0]["mesh_name"] = "renamed";
	auto other = MakeShieldModel();
	Shields loaded;
	loaded.ApplyModel(other.get());
	loaded.LoadFromJson(saved);
	EXPECT_TRUE(loaded.IsEnabled());
	EXPECT_EQ(loaded.GetShields()[0].colour, Color3ub(255, 255, 255));
	EXPECT_EQ(loaded.GetShields()[1].colour, Color3ub(10, 20, 30));
	EXPECT_EQ(loaded.GetShields()[2].colour, Color3ub(10, 20, 30));

	// Both keys are required: leaving out either one makes loading throw instead of falling back
	// to a default.
	Json noEnabled = saved;
	noEnabled.erase("enabled");
	EXPECT_THROW(loaded.LoadFromJson(noEnabled), nlohmann::json::exception);
	Json noArray = saved;
	noArray.erase("shield_array");
	EXPECT_THROW(loaded.LoadFromJson(noArray), nlohmann::json::exception);
}

// Without the shared material there is nothing to clone, so ApplyModel still lists the meshes but
// leaves their materials alone and the cache empty.
TEST_F(ShieldsTest, BeforeInitTheMeshesKeepTheirOwnMaterials)
{
	Shields::Uninit();
	EXPECT_FALSE(Shields::IsInitialised());
	auto model = MakeShieldModel();
	Shields shields;
	shields.ApplyModel(model.get());
	ASSERT_EQ(shields.GetShields().size(), 3u);
	for (const auto &s : shields.GetShields())
		EXPECT_EQ(MaterialOf(s)->shader, "multi");
	EXPECT_EQ(shields.GetNumCachedMaterials(), 0u);
	shields.SetEnabled(true);
	shields.AddHit(vector3d(0, 0, 1));
	shields.Update(1.0f, 1.0f); // nothing to upload to, still shown
	EXPECT_EQ(shields.GetShields()[0].mesh->GetNodeMask(), uint32_t(SceneGraph::NODE_TRANSPARENT));
	// Restores the shared material, which the suite's other tests and its tear-down expect to be
	// in place.
	Shields::Init(s_renderer);
	EXPECT_TRUE(Shields::IsInitialised());
}
