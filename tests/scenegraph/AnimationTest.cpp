/*
 * Tests how an Animation turns its progress into transforms on scene graph nodes. Progress is a
 * fraction from 0 to 1; Interpolate() scales it by the duration to get a time, looks that up among
 * each channel's keys and writes the result to the channel's node. SetProgress() alone moves
 * nothing, so a test that reads a node calls Interpolate() first. The last two tests cover which
 * nodes the channels point to, after a model is copied and after targets are looked up again.
 */
#include "scenegraph/Animation.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SceneGraph;
using SceneTest::Near;
using SceneTest::RecordingRenderer;

namespace {
	// The channel has no rotation or scale keys, so interpolating it changes just the node's
	// translation.
	AnimationChannel PositionChannel(MatrixTransform *node, std::vector<PositionKey> keys)
	{
		AnimationChannel c;
		c.node = node;
		c.positionKeys = std::move(keys);
		return c;
	}
} // namespace

TEST(SceneGraphAnimation, ProgressIsClamped)
{
	// The duration of 4 does not enter into it: progress is a fraction, not a time, so 1.5 is cut
	// to 1.
	Animation a("idle", 4.0);
	struct Case {
		double set, progress;
	} cases[] = { { 1.5, 1.0 }, { -0.2, 0.0 }, { 0.25, 0.25 } };
	for (const Case &c : cases) {
		a.SetProgress(c.set);
		EXPECT_DOUBLE_EQ(a.GetProgress(), c.progress) << c.set;
	}
}

TEST(SceneGraphAnimation, PositionKeysAreLookedUpAndInterpolated)
{
	RecordingRenderer r;
	RefCountedPtr<MatrixTransform> node(new MatrixTransform(&r, matrix4x4f::RotateXMatrix(0.4f)));
	const matrix4x4f rotation = node->GetTransform();
	// With a duration of 10, progress 0.3 is time 3, halfway between the keys at 2 and 4. Progress
	// 0.7 is time 7, and (7 - 4) / (8 - 4) = 0.75 of the way from y = 0 to y = 20 gives 15.
	Animation a("doors", 10.0);
	a.GetChannels().push_back(PositionChannel(node.Get(), { { 2.0, vector3f(0, 0, 0) }, { 4.0, vector3f(10, 0, 0) }, { 8.0, vector3f(10, 20, 0) } }));

	struct Case {
		double progress;
		vector3f at;
	} cases[] = {
		{ 0.0, vector3f(0, 0, 0) }, // before the first key
		{ 0.3, vector3f(5, 0, 0) }, // halfway between keys 0 and 1
		{ 0.4, vector3f(10, 0, 0) }, // exactly on key 1: key 1's value
		{ 0.7, vector3f(10, 15, 0) }, // three quarters into the last segment
		{ 1.0, vector3f(10, 20, 0) }, // after the last key
	};
	for (const Case &c : cases) {
		a.SetProgress(c.progress);
		a.Interpolate();
		const vector3f p = node->GetTransform().GetTranslate();
		EXPECT_NEAR(p.x, c.at.x, 1e-4f) << c.progress;
		EXPECT_NEAR(p.y, c.at.y, 1e-4f) << c.progress;
		EXPECT_NEAR(p.z, c.at.z, 1e-4f) << c.progress;
	}
	// Only position keys: rotation and scale stay.
	matrix4x4f expected = rotation;
	expected.SetTranslate(vector3f(10, 20, 0));
	EXPECT_TRUE(Near(node->GetTransform(), expected));

	// A single key has no segment to interpolate over; its value holds before, at and after its
	// time.
	Animation single("hold", 1.0);
	single.GetChannels().push_back(PositionChannel(node.Get(), { { 0.5, vector3f(1, 2, 3) } }));
	for (double p : { 0.0, 0.5, 1.0 }) {
		single.SetProgress(p);
		single.Interpolate();
		EXPECT_TRUE(Near(node->GetTransform(), matrix4x4f::Translation(1, 2, 3) * rotation)) << p;
	}
}

TEST(SceneGraphAnimation, RotationTakesTheShorterArcAndReplacesScale)
{
	RecordingRenderer r;
	RefCountedPtr<MatrixTransform> node(new MatrixTransform(&r, matrix4x4f::ScaleMatrix(3.0f)));
	Animation a("turn", 1.0);
	AnimationChannel c;
	c.node = node.Get();
	// 170° and -170° about z: the short way between them passes 180°, not 0°.
	const float deg = float(M_PI) / 180.0f;
	// The dot product of these quaternions is cos 170°, about -0.98. The negative sign means one
	// has to be negated for the short way; a plain midpoint would be no rotation at all.
	c.rotationKeys = { { 0.0, Quaternionf(170.0f * deg, vector3f(0, 0, 1)) }, { 1.0, Quaternionf(-170.0f * deg, vector3f(0, 0, 1)) } };
	a.GetChannels().push_back(c);
	a.SetProgress(0.5);
	a.Interpolate();
	// Halfway is a half turn: x maps to -x, and the old scale of 3 is gone.
	const matrix4x4f m = node->GetTransform();
	EXPECT_NEAR(m[0], -1.0f, 1e-4f);
	EXPECT_NEAR(m[5], -1.0f, 1e-4f);
	EXPECT_NEAR(m[10], 1.0f, 1e-4f);

	// Progress is still 0.5, so the scale is (2, 3, 4). Combined with the half turn's diagonal of
	// (-1, -1, 1) it gives -2, -3 and 4.
	a.GetChannels()[0].scaleKeys = { { 0.0, vector3f(1, 1, 1) }, { 1.0, vector3f(3, 5, 7) } };
	a.Interpolate();
	const matrix4x4f s = node->GetTransform();
	EXPECT_NEAR(s[0], -2.0f, 1e-4f);
	EXPECT_NEAR(s[5], -3.0f, 1e-4f);
	EXPECT_NEAR(s[10], 4.0f, 1e-4f);
}

TEST(SceneGraphAnimation, CopiesStartAtZeroAndMoveTheirOwnNodes)
{
	RecordingRenderer r;
	Model model(&r, "ship");
	MatrixTransform *gear = new MatrixTransform(&r, matrix4x4f::Identity());
	gear->SetName("gear");
	model.GetRoot()->AddChild(gear);
	Animation *a = new Animation("gear_down", 2.0);
	a->GetChannels().push_back(PositionChannel(gear, { { 0.0, vector3f(0, 0, 0) }, { 2.0, vector3f(0, -4, 0) } }));
	model.GetAnimations().push_back(a);
	// Set to the end so that the copy's progress of 0 below can't have come from the original.
	a->SetProgress(1.0);

	std::unique_ptr<Model> copy(model.MakeInstance());
	Animation *ca = copy->FindAnimationByName("gear_down");
	ASSERT_NE(ca, nullptr);
	EXPECT_EQ(ca->GetProgress(), 0.0);
	auto *copiedGear = static_cast<MatrixTransform *>(copy->GetRoot()->FindNode("gear"));
	ASSERT_NE(copiedGear, gear);
	// The copied channel must point into the copied tree, or playing the copy would move the
	// original's gear.
	EXPECT_EQ(ca->GetChannels()[0].node, copiedGear);
	ca->SetProgress(0.5);
	ca->Interpolate();
	// Element 13 is the y translation. Time 1 of 2 is halfway to -4.
	EXPECT_NEAR(copiedGear->GetTransform()[13], -2.0f, 1e-5f);
	EXPECT_EQ(gear->GetTransform()[13], 0.0f);
}

TEST(SceneGraphAnimation, ChannelsWithoutANodeAreSkipped)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	RefCountedPtr<MatrixTransform> elsewhere(new MatrixTransform(&r, matrix4x4f::Identity()));
	elsewhere->SetName("missing");
	MatrixTransform *present = new MatrixTransform(&r, matrix4x4f::Identity());
	present->SetName("present");
	root->AddChild(present);

	Animation a("mixed", 1.0);
	// This node is not below root, so the lookup by name finds nothing and clears the target.
	a.GetChannels().push_back(PositionChannel(elsewhere.Get(), { { 0.0, vector3f(1, 1, 1) } }));
	a.GetChannels().push_back(PositionChannel(present, { { 0.0, vector3f(2, 2, 2) } }));
	a.GetChannels().push_back(PositionChannel(nullptr, { { 0.0, vector3f(3, 3, 3) } }));
	a.UpdateChannelTargets(root.Get());
	EXPECT_EQ(a.GetChannels()[0].node, nullptr);
	EXPECT_EQ(a.GetChannels()[1].node, present);
	// The channel with a node sits between two without, so skipping must go on to the next
	// channel. Progress was never set and is 0, the time of the keys.
	a.Interpolate();
	EXPECT_EQ(present->GetTransform().GetTranslate().x, 2.0f);
	EXPECT_EQ(elsewhere->GetTransform().GetTranslate().x, 0.0f);
}
