/*
 * Tests bodies that take their shape from a model. SetModel provides the radii, the idle
 * animation, one main collision object and further ones for moving parts. SetFrame puts these
 * objects into the frame's collision container, and SetStatic and SetColliding change how they
 * count there. TimeStepUpdate advances the idle animation, which carries the moving parts along,
 * and the last test saves this state and loads it again.
 */
#include "WorldTestSupport.h"

#include "collider/CollMesh.h"
#include "collider/CollisionContainer.h"
#include "collider/CollisionObject.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "support/LogCapture.h"

using namespace WorldTest;

namespace {

	class ModelBodyTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			// Set after the base SetUp, so this context is the one in force when a test calls
			// SetModel.
			GameContext::Set(&models);
		}
		// Objects of the frame's container, counted after a rebuild: {static, dynamic}.
		static std::pair<uint32_t, uint32_t> InContainer(FrameId f)
		{
			CollisionContainer *c = Frame::GetFrame(f)->GetCollisionContainer();
			// The counts describe the trees as last built, so without the rebuild a change made
			// just before would not show.
			c->RebuildObjectTrees();
			return { c->GetNumStaticInTree(), c->GetNumDynamicInTree() };
		}
		ModelContext models;
	};

	using Counts = std::pair<uint32_t, uint32_t>;

} // namespace

TEST_F(ModelBodyTest, ModelSetsRadiiIdleAndCollisionObjects)
{
	TestModelBody body;
	body.SetModel("test_hatch");
	ASSERT_NE(body.GetModel(), nullptr);
	EXPECT_EQ(body.GetModelName(), "test_hatch");
	ASSERT_NE(body.GetIdleAnimation(), nullptr);
	const int idle = body.GetModel()->FindAnimationIndex(body.GetIdleAnimation());
	EXPECT_TRUE(body.GetModel()->GetAnimationActive(unsigned(idle)));
	EXPECT_EQ(body.GetClipRadius(), body.GetModel()->GetBoundingRadius());
	// The two radii have different sources: the clip radius comes from the model's bounds, the
	// physical radius from the collision mesh.
	EXPECT_EQ(body.GetPhysRadius(), body.GetCollMesh()->GetRadius());
	ASSERT_NE(body.GetGeom(), nullptr);
	ASSERT_EQ(body.GetNumDynGeoms(), 1u);
	// The cast matters: the pointer stored must be that of the Body base, whose address need not
	// equal that of the whole object.
	EXPECT_EQ(body.GetGeom()->GetUserData(), static_cast<Body *>(&body));

	// A model without an idle animation only updates its animations.
	TestModelBody plain;
	plain.SetModel("outpost");
	EXPECT_EQ(plain.GetIdleAnimation(), nullptr);
	EXPECT_EQ(plain.GetNumDynGeoms(), 1u);
	plain.TimeStepUpdate(1.f);

	// An unknown model: the lookup logs it, the body has no shape and no collisions.
	TestSupport::LogCapture log;
	TestModelBody missing;
	missing.SetModel("no_such_model");
	EXPECT_EQ(log.Count("Could not find model: no_such_model"), 1);
	EXPECT_EQ(missing.GetModel(), nullptr);
	EXPECT_EQ(missing.GetGeom(), nullptr);
}

TEST_F(ModelBodyTest, CollisionObjectsFollowTheFrameWithAFreshGroup)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId other = Frame::CreateFrame(root, "other", 0, 1e6);
	TestModelBody a, b;
	a.SetModel("test_hatch");
	b.SetModel("test_hatch");
	EXPECT_EQ(InContainer(root), Counts(0, 0)) << "without a frame the objects sit nowhere";
	a.SetFrame(root);
	b.SetFrame(root);
	// Two bodies with a main object and one moving part each make 4, all dynamic until SetStatic
	// is called.
	EXPECT_EQ(InContainer(root), Counts(0, 4));
	const int32_t groupA = a.GetGeom()->GetGroup();
	EXPECT_NE(groupA, 0);
	// The objects of one body share a group, while those of another body have a different one.
	EXPECT_EQ(a.GetDynGeom(0)->GetGroup(), groupA);
	EXPECT_NE(b.GetGeom()->GetGroup(), groupA);

	a.SetFrame(other);
	EXPECT_EQ(InContainer(root), Counts(0, 2));
	EXPECT_EQ(InContainer(other), Counts(0, 2));
	const int32_t moved = a.GetGeom()->GetGroup();
	EXPECT_NE(moved, groupA);
	EXPECT_NE(moved, b.GetGeom()->GetGroup());
	a.SetFrame(other); // unchanged: nothing happens
	EXPECT_EQ(a.GetGeom()->GetGroup(), moved);

	a.SetStatic(true);
	// Of a's two objects only the main one changes sides, so (0, 2) becomes (1, 1). Repeating the
	// call must not enter it a second time.
	EXPECT_EQ(InContainer(other), Counts(1, 1)); // the dynamic object stays dynamic
	a.SetStatic(true);
	EXPECT_EQ(InContainer(other), Counts(1, 1));
	a.SetColliding(false);
	EXPECT_FALSE(a.GetGeom()->IsEnabled());
	EXPECT_FALSE(a.GetDynGeom(0)->IsEnabled());
	EXPECT_EQ(InContainer(other).second, 0u); // disabled objects are left out of the dynamic tree
	a.SetColliding(true);
	{
		TestModelBody gone;
		gone.SetModel("test_hatch");
		gone.SetFrame(other);
		// The new body adds two dynamic objects to the (1, 1) already there.
		EXPECT_EQ(InContainer(other), Counts(1, 3));
	}
	EXPECT_EQ(InContainer(other), Counts(1, 1)); // its objects left with it
}

TEST_F(ModelBodyTest, IdleAnimationMovesTheDynamicCollisionObject)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	TestModelBody body;
	body.SetModel("test_hatch");
	body.SetFrame(root);
	body.SetPosition(vector3d(100, 0, 0));
	// At progress 0 the door has no offset of its own, so its object sits at the body's position.
	const vector3d closed = body.GetDynGeom(0)->GetTransform().GetTranslate();
	EXPECT_NEAR(closed.x, 100.0, 1e-9);
	SceneGraph::Animation *idle = body.GetIdleAnimation();
	const double duration = idle->GetDuration();
	ASSERT_GT(duration, 0.0);
	body.TimeStepUpdate(float(duration / 4));
	EXPECT_NEAR(idle->GetProgress(), 0.25, 1e-6);
	// Setting the position places the collision objects, so the same value again puts the door at
	// its present animation offset before it is read.
	body.SetPosition(vector3d(100, 0, 0));
	const vector3d open = body.GetDynGeom(0)->GetTransform().GetTranslate();
	// The door slides 4 m up over the loop: a quarter of it is 1 m.
	EXPECT_NEAR(open.y - closed.y, 1.0, 1e-3);
	EXPECT_EQ(body.GetGeom()->GetTransform().GetTranslate(), vector3d(100, 0, 0));
	// The loop wraps.
	body.TimeStepUpdate(float(duration));
	// Progress 0.25 plus one full duration is 1.25, which wraps to 0.25.
	EXPECT_NEAR(idle->GetProgress(), 0.25, 1e-5);
}

TEST_F(ModelBodyTest, SavedModelBodyLoadsIntoItsFrame)
{
	Space &s = MakeSpace();
	const FrameId root = s.GetRootFrame();
	TestModelBody body;
	body.SetModel("test_hatch");
	body.SetFrame(root);
	body.SetPosition(vector3d(1, 2, 3));
	body.SetStatic(true);
	body.SetColliding(false);
	// Moves the idle animation off its start, so that the progress compared after loading is not
	// just the value a new body has.
	body.TimeStepUpdate(0.1f);
	Json j = Json::object();
	body.SaveToJson(j, &s);
	const Json &mb = j["model_body"];
	EXPECT_EQ(mb["model_name"], "test_hatch");
	EXPECT_EQ(mb["is_static"], true);
	EXPECT_EQ(mb["is_colliding"], false);
	EXPECT_TRUE(mb.contains("model"));

	// Loading needs the same Space, through which the saved frame is found again.
	TestModelBody loaded(j, &s);
	EXPECT_EQ(loaded.GetFrame(), root);
	EXPECT_TRUE(loaded.IsStatic());
	EXPECT_FALSE(loaded.GetGeom()->IsEnabled());
	EXPECT_FALSE(loaded.GetDynGeom(0)->IsEnabled());
	EXPECT_NEAR(loaded.GetIdleAnimation()->GetProgress(), body.GetIdleAnimation()->GetProgress(), 1e-9);
	Json again = Json::object();
	loaded.SaveToJson(again, &s);
	// Comparing the whole text also covers saved values that have no check of their own above.
	EXPECT_EQ(again.dump(), j.dump());
}
