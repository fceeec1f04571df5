// The model viewer's pieces that need no window: list entries from file names, the grid's
// extent, animation wrap-around, the hierarchy's line labels and the BVH box walk.

#include "collider/AABBd.h"
#include "collider/BinnedAreaBVHTree.h"
#include "editor/app/modelviewer/ModelViewer.h"
#include "editor/app/modelviewer/ModelViewerWidget.h"
#include "editor/app/modelviewer/NodeHierarchyVisitor.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

TEST(ModelViewer, ModelListEntriesFromFileNames)
{
	const struct {
		const char *file;
		std::optional<std::string> entry;
	} cases[] = {
		{ "Ship.MODEL", "Ship" },
		{ "a.sgm", "a.sgm" }, // the extension stays: it chooses the compiled-model loader
		{ "x.model", "x" },
		{ ".model", "" },
		{ "b.sgm.model", "b.sgm" },
		{ "A.SGM", "A.SGM" },
		{ ".sgm", ".sgm" },
		{ "model", std::nullopt },
		{ "ship.obj", std::nullopt },
		{ "sgm", std::nullopt },
	};
	for (const auto &c : cases) {
		std::string entry = "untouched";
		const bool listed = Editor::ModelViewer::ModelListEntry(c.file, entry);
		EXPECT_EQ(listed, c.entry.has_value()) << c.file;
		if (c.entry) {
			EXPECT_EQ(entry, *c.entry) << c.file;
		}
	}
}

TEST(ModelViewer, DecalListEntriesFromFileNames)
{
	std::string entry;
	EXPECT_TRUE(Editor::ModelViewer::DecalListEntry("ABC.DDS", entry));
	EXPECT_EQ(entry, "ABC");
	EXPECT_TRUE(Editor::ModelViewer::DecalListEntry("stripe.dds", entry));
	EXPECT_EQ(entry, "stripe");
	EXPECT_FALSE(Editor::ModelViewer::DecalListEntry("stripe.png", entry));
	EXPECT_FALSE(Editor::ModelViewer::DecalListEntry("dds", entry));
}

TEST(ModelViewerWidget, GridIsTheNextPowerOfTenAboveTheModel)
{
	EXPECT_FLOAT_EQ(Editor::ModelViewerWidget::GridSize(45.0f), 100.0f); // 49.5
	EXPECT_FLOAT_EQ(Editor::ModelViewerWidget::GridSize(100.0f), 1000.0f); // 110
	EXPECT_FLOAT_EQ(Editor::ModelViewerWidget::GridSize(4.6f), 10.0f);
	EXPECT_FLOAT_EQ(Editor::ModelViewerWidget::GridSize(0.5f), 1.0f);
}

TEST(ModelViewerWidget, AnimationProgressWrapsByDroppingTheWholePart)
{
	EXPECT_NEAR(Editor::ModelViewerWidget::WrapProgress(0.95, 0.1), 0.05, 1e-12);
	EXPECT_NEAR(Editor::ModelViewerWidget::WrapProgress(0.2, 0.3), 0.5, 1e-12);
	EXPECT_NEAR(Editor::ModelViewerWidget::WrapProgress(0.5, 2.25), 0.75, 1e-12);
	EXPECT_NEAR(Editor::ModelViewerWidget::WrapProgress(-0.2, -0.1), -0.3, 1e-12); // keeps its sign
}

TEST(NodeHierarchyVisitor, LinesOfAKindNameTheKind)
{
	EXPECT_EQ(Editor::NodeHierarchyVisitor::Label("Group", "root"), "[Group] root");
	EXPECT_EQ(Editor::NodeHierarchyVisitor::Label("MT", "hull"), "[MT] hull");
	EXPECT_EQ(Editor::NodeHierarchyVisitor::Label(nullptr, "hull_geom"), "hull_geom");
}

TEST(ModelViewer, EveryBVHNodeGivesOneBoxInItsColour)
{
	// Four separate unit boxes: a tree of seven nodes (three inner, four leaves).
	std::vector<AABBd> boxes;
	for (int i = 0; i < 4; ++i)
		boxes.push_back({ vector3d(10.0 * i, 0, 0), vector3d(10.0 * i + 1, 1, 1) });
	BinnedAreaBVHTree tree;
	tree.Build({ vector3d(0, 0, 0), vector3d(31, 1, 1) }, boxes.data(), uint32_t(boxes.size()));
	ASSERT_EQ(tree.GetNumNodes(), 7u);

	Graphics::VertexList lines(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	Editor::DrawBVHTree(lines, tree, 9); // colour 9 is colour 1: yellow
	ASSERT_EQ(lines.GetNumVerts(), 7u * 28u); // 2 line paths of 7 segments per box
	for (const Color &c : lines.diffuse)
		EXPECT_EQ(c, Color(255, 255, 0, 255));
	// The root's box comes first and spans everything.
	EXPECT_FLOAT_EQ(lines.position[0].x, 0.0f);
	float maxX = 0.0f;
	for (int i = 0; i < 28; ++i) maxX = std::max(maxX, lines.position[i].x);
	EXPECT_FLOAT_EQ(maxX, 31.0f);

	// An empty tree draws nothing.
	BinnedAreaBVHTree empty;
	Graphics::VertexList none(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
	Editor::DrawBVHTree(none, empty, 0);
	EXPECT_EQ(none.GetNumVerts(), 0u);
}
