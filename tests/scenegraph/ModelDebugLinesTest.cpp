/*
 * Pins the line geometry that BuildModelDebugLines appends to a vertex list for each overlay flag,
 * and how a Model keeps that geometry as a mesh. Most checks work on vertex counts, since two
 * vertices make one line. The last test goes through SetDebugFlags and Render instead, and reads
 * the recorded draws to see when the overlay mesh exists and where it is drawn.
 */
#include "SceneTestSupport.h"

#include "graphics/dummy/Material.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelDebugLines.h"
#include "scenegraph/Tag.h"
#include "scenegraph/loader/Loader.h"

#include <gtest/gtest.h>

#include <memory>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {

	uint32_t Vertices(Model &m, ModelDebugFlags f)
	{
		// A fresh list on each call keeps the count to the one overlay asked for.
		Graphics::VertexList lines(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		BuildModelDebugLines(m, uint32_t(f), lines);
		return lines.GetNumVerts();
	}

	std::unique_ptr<Model> Load(RecordingRenderer &r, const char *name)
	{
		Loader loader(&r, false, false);
		return std::unique_ptr<Model>(loader.LoadModel(name));
	}

} // namespace

TEST(ModelDebugLines, LineCountsPerOverlay)
{
	SceneTest::GameData data;
	// Declared ahead of the models, the renderer is destroyed after them.
	RecordingRenderer r;
	std::unique_ptr<Model> ship = Load(r, "kestrel");
	std::unique_ptr<Model> station = Load(r, "outpost");
	Model bare(&r, "bare");
	struct Case {
		Model *model;
		ModelDebugFlags flag;
		uint32_t vertices;
	};
	// Counts are written as items × lines × 2 vertices: two tags with three axes each give 2 * 3 *
	// 2 = 12, and a box has 12 edges, so 24. WIREFRAME adds no lines, and a model without geometry
	// gives none for its boxes.
	const Case cases[] = {
		{ ship.get(), ModelDebugFlags::TAGS, 2 * 3 * 2 }, // tag_front, tag_back
		{ ship.get(), ModelDebugFlags::DOCKING, 0 },
		{ station.get(), ModelDebugFlags::DOCKING, 4 * 3 * 2 }, // entrance, two loc, exit
		{ station.get(), ModelDebugFlags::TAGS, 1 * 3 * 2 }, // tag_bay1
		{ ship.get(), ModelDebugFlags::COLLMESH, 12 * 3 * 2 }, // the collision box
		{ ship.get(), ModelDebugFlags::BBOX, 12 * 2 + 3 * 144 * 2 },
		{ station.get(), ModelDebugFlags::GEOMBBOX, 1 * 12 * 2 }, // the ring
		{ &bare, ModelDebugFlags::BBOX, 0 },
		{ &bare, ModelDebugFlags::COLLMESH, 0 },
		{ ship.get(), ModelDebugFlags::WIREFRAME, 0 },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Vertices(*c.model, c.flag), c.vertices) << c.model->GetName() << " " << uint32_t(c.flag);
}

TEST(ModelDebugLines, AxesHaveUnitLengthAndFadingEnds)
{
	RecordingRenderer r;
	Model m(&r, "m");
	matrix4x4f scaled = matrix4x4f::Identity();
	// Elements 0, 5 and 10 are the diagonal, so the tag is scaled by 3; the axes must still come
	// out one unit long.
	scaled[0] = 3.f, scaled[5] = 3.f, scaled[10] = 3.f;
	scaled.SetTranslate(vector3f(1.f, 2.f, 3.f));
	m.AddTag("tag_big", m.GetRoot(), new Tag(&r, scaled));
	m.UpdateTagTransforms();
	Graphics::VertexList lines(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	BuildModelDebugLines(m, uint32_t(ModelDebugFlags::TAGS), lines);
	ASSERT_EQ(lines.GetNumVerts(), 6u);
	// Vertices come in pairs, the tag's origin at 2i and the axis end at 2i + 1.
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(lines.position[2 * i], vector3f(1.f, 2.f, 3.f));
		EXPECT_NEAR((lines.position[2 * i + 1] - lines.position[2 * i]).Length(), 1.f, 1e-6f);
	}
	EXPECT_EQ(lines.diffuse[0], Color(255, 0, 0, 255));
	// The far end has half the colour and half the alpha, 255 / 2 = 127, which makes the line
	// fade.
	EXPECT_EQ(lines.diffuse[1], Color(127, 0, 0, 127));
	EXPECT_EQ(lines.diffuse[5], Color(0, 0, 127, 127));

	// A viewer of large models asks for longer crosses.
	Graphics::VertexList longer(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	BuildModelDebugLines(m, uint32_t(ModelDebugFlags::TAGS), longer, 4.f);
	ASSERT_EQ(longer.GetNumVerts(), 6u);
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR((longer.position[2 * i + 1] - longer.position[2 * i]).Length(), 4.f, 1e-5f);
}

TEST(ModelDebugLines, FlagsBuildAndDropTheOverlayMesh)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	std::unique_ptr<Model> ship = Load(r, "kestrel");
	ship->SetDebugFlags(uint32_t(ModelDebugFlags::TAGS) | uint32_t(ModelDebugFlags::BBOX));
	ASSERT_TRUE(ship->GetDebugMesh());
	// Clearing here leaves only the draws of the next Render, so back() is the last one of this
	// frame.
	r.draws.clear();
	ship->Render(matrix4x4f::Identity());
	ASSERT_FALSE(r.draws.empty());
	EXPECT_EQ(r.draws.back().mesh, ship->GetDebugMesh()); // drawn after the model
	EXPECT_FALSE(static_cast<Graphics::Dummy::Material *>(r.draws.back().material)->GetRenderState().depthWrite);

	// WIREFRAME has no lines of its own, so switching to it alone must drop the mesh built for the
	// earlier flags.
	ship->SetDebugFlags(uint32_t(ModelDebugFlags::WIREFRAME));
	EXPECT_FALSE(ship->GetDebugMesh());
	ship->SetDebugFlags(0);
	EXPECT_FALSE(ship->GetDebugMesh());
	std::unique_ptr<Model> instance(ship->MakeInstance());
	EXPECT_EQ(instance->GetDebugFlags(), 0u);
}
