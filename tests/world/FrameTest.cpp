/*
 * Exercises the tree of reference frames: relative positions and transforms, interpolation between
 * steps, temporary camera frames, movement along orbits, and spin. Frames are created from the
 * root down and addressed by FrameId, with Frame::GetFrame giving the object for an id. Setters
 * change a frame relative to its parent; UpdateRootRelativeVars or UpdateOrbitRails must then run
 * before root-relative values are read. The last test runs in a child process, because it ends
 * that process while frames still exist.
 */
#include "WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "world/Sfx.h"
#include "support/Process.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace WorldTest;

namespace {

	void ExpectNear(const vector3d &a, const vector3d &b, double tol, const std::string &what)
	{
		EXPECT_NEAR(a.x, b.x, tol) << what;
		EXPECT_NEAR(a.y, b.y, tol) << what;
		EXPECT_NEAR(a.z, b.z, tol) << what;
	}

	void ExpectNear(const matrix3x3d &a, const matrix3x3d &b, double tol, const std::string &what)
	{
		for (int i = 0; i < 9; ++i)
			EXPECT_NEAR(a[i], b[i], tol) << what << " cell " << i;
	}

	// The general path: the difference of root positions, in the target's root axes when it turns.
	vector3d GeneralPositionRelTo(FrameId from, FrameId to)
	{
		// Serves as the independent reference for GetPositionRelTo: it uses root-relative values
		// alone and takes no shortcut for a parent, a child or the frame itself.
		const Frame *f = Frame::GetFrame(from);
		const Frame *t = Frame::GetFrame(to);
		const vector3d d = f->GetRootPosition() - t->GetRootPosition();
		// The transpose of a rotation matrix is its inverse, so this turns a vector from root axes
		// into the target's own axes.
		return t->IsRotating() ? t->GetRootOrient().Transpose() * d : d;
	}

	class FrameTest : public WorldFixture {};

} // namespace

TEST_F(FrameTest, FastPathsAgreeWithTheGeneralPath)
{
	// Non-rotating frames keep the identity orientation and hang only below non-rotating ones
	// (the fast paths read them in their parent's axes, as the world builds them); rotating
	// frames are turned.
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	Frame::GetFrame(root)->SetPosition(vector3d(5, 6, 7)); // ignored: the root is the origin
	const FrameId planet = Frame::CreateFrame(root, "planet", Frame::FLAG_HAS_ROTATING_CHILD, 1e9);
	const FrameId spin = Frame::CreateFrame(planet, "spin", Frame::FLAG_ROTATING, 1e8);
	const FrameId moon = Frame::CreateFrame(planet, "moon", 0, 1e7);
	const FrameId star = Frame::CreateFrame(root, "star", Frame::FLAG_ROTATING, 1e9);
	const FrameId station = Frame::CreateFrame(spin, "station", Frame::FLAG_ROTATING, 1e4);
	Frame::GetFrame(planet)->SetPosition(vector3d(1e8, 2e7, -3e7));
	Frame::GetFrame(spin)->SetOrient(matrix3x3d::RotateY(0.7) * matrix3x3d::RotateX(0.2));
	Frame::GetFrame(moon)->SetPosition(vector3d(-4e6, 1e5, 2e6));
	Frame::GetFrame(star)->SetPosition(vector3d(-1e9, 0, 5e8));
	Frame::GetFrame(star)->SetOrient(matrix3x3d::RotateZ(-1.1));
	Frame::GetFrame(station)->SetPosition(vector3d(300, -20, 7000));
	Frame::GetFrame(station)->SetOrient(matrix3x3d::RotateY(-2.0));
	// Each parent stands ahead of its children in this list, so a frame's root-relative values can
	// build on those of its parent. Station, for example, hangs below spin, which hangs below
	// planet.
	for (FrameId id : { root, planet, spin, moon, star, station })
		Frame::GetFrame(id)->UpdateRootRelativeVars();

	EXPECT_EQ(Frame::GetFrame(root)->GetRootPosition(), vector3d());
	EXPECT_EQ(Frame::GetFrame(planet)->GetRotFrame(), spin);
	const FrameId all[] = { root, planet, spin, moon, star, station };
	// Pairs run in both directions and include a frame with itself, so 6 frames give 36
	// combinations.
	for (FrameId a : all) {
		for (FrameId b : all) {
			const std::string what = Frame::GetFrame(a)->GetLabel() + " rel " + Frame::GetFrame(b)->GetLabel();
			const vector3d fast = Frame::GetFrame(a)->GetPositionRelTo(b);
			// The tolerance grows with distance, since rounding does too: planet lies about 1.06e8
			// from root, which allows about 106, while a frame relative to itself gets 1e-6.
			ExpectNear(fast, GeneralPositionRelTo(a, b), 1e-6 * (1.0 + fast.Length()), what);
			// The transform carries the same translation and the root-relative orientation.
			matrix4x4d m;
			Frame::GetFrameTransform(a, b, m);
			// Compared exactly: the transform has to carry the very value GetPositionRelTo
			// returns, not one worked out by a route that rounds differently.
			EXPECT_EQ(m.GetTranslate(), fast) << what;
			ExpectNear(m.GetOrient(),
				Frame::GetFrame(b)->GetRootOrient().Transpose() * Frame::GetFrame(a)->GetRootOrient(), 1e-12, what);
		}
	}
	// The named cases: itself, its parent, its rotating child.
	EXPECT_EQ(Frame::GetFrame(moon)->GetPositionRelTo(moon), vector3d());
	// Planet does not rotate, so the result is the moon's own position, with no arithmetic to
	// round it.
	EXPECT_EQ(Frame::GetFrame(moon)->GetPositionRelTo(planet), vector3d(-4e6, 1e5, 2e6));
	// Spin was given a turn but no position, so its origin coincides with planet's.
	ExpectNear(Frame::GetFrame(planet)->GetPositionRelTo(spin), vector3d(), 1e-9, "centre of its rotating child");
}

TEST_F(FrameTest, InterpolationAtAlphaZeroAndOne)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId f = Frame::CreateFrame(root, "drifting", Frame::FLAG_ROTATING, 1e6);
	Frame *frame = Frame::GetFrame(f);
	frame->SetVelocity(vector3d(10, 0, -4));
	frame->SetAngSpeed(0.25);
	frame->SetPosition(vector3d(100, 0, 0));
	// The arguments are the time and the step. Position advances by velocity times step, from 100
	// to 100 + 10 * 2 = 120 in x and to -4 * 2 = -8 in z. The spin angle follows the time instead:
	// 0.25 * 3 = 0.75.
	Frame::UpdateOrbitRails(3.0, 2.0);
	frame = Frame::GetFrame(f);
	const vector3d oldPos(100, 0, 0);
	EXPECT_EQ(frame->GetPosition(), vector3d(120, 0, -8));
	ExpectNear(frame->GetOrient(), matrix3x3d::RotateY(0.75), 1e-15, "spun to the time");

	// Called on the root alone, yet checked on its child: the update has to descend through the
	// tree. Alpha 1 is the end of the step, so the current values must come back exactly.
	Frame::GetFrame(root)->UpdateInterpTransform(1.0);
	EXPECT_EQ(frame->GetInterpPosition(), frame->GetPosition());
	EXPECT_EQ(frame->GetInterpOrient(), frame->GetOrient());
	EXPECT_EQ(frame->GetInterpRootPosition(), frame->GetRootPosition());

	Frame::GetFrame(root)->UpdateInterpTransform(0.0);
	EXPECT_EQ(frame->GetInterpPosition(), oldPos);
	// Turned back by the whole step's angle (0.25 rad/s over 2 s).
	ExpectNear(frame->GetInterpOrient(), matrix3x3d::RotateY(0.75 - 0.5), 1e-12, "turned back");
	// The parent is the root at the origin, so root-relative and own position agree.
	EXPECT_EQ(frame->GetInterpRootPosition(), oldPos);
}

TEST_F(FrameTest, CameraFrameLeavesNoTrace)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId a = Frame::CreateFrame(root, "a", 0, 10);
	const FrameId b = Frame::CreateFrame(a, "b", 0, 1);
	const std::vector<FrameId> before = Frame::GetFrame(a)->GetChildren();
	const FrameId cam = Frame::CreateCameraFrame(a);
	// Ids count up from 0 in order of creation: root 0, a 1, b 2, and so the camera is 3.
	EXPECT_EQ(cam, 3u);
	EXPECT_EQ(Frame::GetFrame(cam)->GetLabel(), "camera");
	EXPECT_TRUE(Frame::GetFrame(cam)->IsRotating());
	EXPECT_EQ(Frame::GetFrame(cam)->GetCollisionContainer(), nullptr);
	// The camera is appended after the existing child, so deleting it can restore the list to its
	// earlier order.
	EXPECT_EQ(Frame::GetFrame(a)->GetChildren(), (std::vector<FrameId> { b, cam }));
	Frame::DeleteCameraFrame(cam);
	Frame::DeleteCameraFrame(kNoFrame); // nothing
	EXPECT_EQ(Frame::GetFrameCount(), 3u);
	EXPECT_EQ(Frame::GetFrame(a)->GetChildren(), before);
	// Removing what is not a child changes nothing.
	Frame::GetFrame(a)->RemoveChild(root);
	Frame::GetFrame(a)->RemoveChild(kNoFrame);
	EXPECT_EQ(Frame::GetFrame(a)->GetChildren(), before);
}

TEST_F(FrameTest, OrbitRailsFollowTheOrbitAndAPausedStepKeepsVelocitiesFinite)
{
	RefCountedPtr<SystemBody> sbody(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
	// The speed is close to that of a circular orbit at this radius. A turn takes roughly 3.2e7 s,
	// so after 1000 s the speed has hardly changed, and a tolerance of 10 is enough below.
	sbody->GetOrbitForEdit() = KeplerOrbit::FromBodyState(vector3d(1.5e11, 0, 0), vector3d(0, 0, -2.98e4), 1.989e30);
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId f = Frame::CreateFrame(root, "orbiting", 0, 1e9);
	// Only the SystemBody is set, as the orbit is read from it; the frame needs no Body in order
	// to move.
	Frame::GetFrame(f)->SetBodies(sbody.Get(), nullptr);
	Frame::UpdateOrbitRails(1000.0, 1.0);
	const vector3d v = Frame::GetFrame(f)->GetVelocity();
	EXPECT_NEAR(v.Length(), 2.98e4, 10.0);
	ExpectNear(Frame::GetFrame(f)->GetPosition(), sbody->GetOrbit().OrbitalPosAtTime(1000.0), 1e-3, "on the orbit");

	// The time moves on but the step is 0. A velocity computed as distance over step would be
	// infinite or NaN, so the previous one has to be kept, bit for bit.
	Frame::UpdateOrbitRails(1001.0, 0.0);
	const vector3d paused = Frame::GetFrame(f)->GetVelocity();
	EXPECT_TRUE(std::isfinite(paused.x) && std::isfinite(paused.y) && std::isfinite(paused.z));
	EXPECT_EQ(paused, v);
	EXPECT_TRUE(std::isfinite(Frame::GetFrame(f)->GetRootVelocity().Length()));
}

TEST_F(FrameTest, OrientationSettersLeaveASpinAngleOfZeroAlone)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId f = Frame::CreateFrame(root, "spin", Frame::FLAG_ROTATING, 1e6);
	Frame *frame = Frame::GetFrame(f);
	frame->SetAngSpeed(std::numbers::pi); // a whole turn in 2 s: fmod gives exactly 0
	const matrix3x3d m = matrix3x3d::RotateX(0.3);
	// The angle is pi * 2, a whole turn, which reduces to 0. The orientation must then be m
	// itself: multiplying by a rotation built from a rounded angle would fail the exact
	// comparison.
	frame->SetOrientFromInitial(m, 2.0);
	EXPECT_EQ(frame->GetOrient(), m);
	// Works the other way round: m is the orientation at time 0.5, and the initial one is derived
	// by turning m back by pi * 0.5. Turning it forward by pi / 2 must therefore give m again.
	frame->SetInitialOrient(m, 0.5);
	EXPECT_EQ(frame->GetOrient(), m);
	ExpectNear(frame->GetInitialOrient() * matrix3x3d::RotateY(std::numbers::pi / 2), m, 1e-15, "spins to m");
}

// The table outlives everything: a process that ends with frames still in it (a quit with a game
// running, or a fatal error elsewhere) is no misuse, and no fatal message of the guard follows.
TEST(Frame, ProcessMayEndWithLiveFrames)
{
	TestSupport::ProcessOptions options;
	options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
	const TestSupport::ProcessResult r = TestSupport::RunInChild(
		[]() -> int {
			// The count is taken relative to what is there already, so the check does not depend
			// on an empty table.
			const size_t before = Frame::GetFrameCount();
			const FrameId root = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1.0);
			Frame::CreateFrame(root, "child", Frame::FLAG_ROTATING, 1.0);
			// std::exit runs the destructors of static objects while both frames are still in the
			// table, which is the situation under test. A wrong count ends with code 5.
			std::exit(Frame::GetFrameCount() == before + 2 ? 0 : 5);
		},
		options);
	EXPECT_EQ(r.exitCode, 0) << r.err;
	// The exit code alone would not show a message printed during shutdown, so the error output is
	// searched as well.
	EXPECT_EQ(r.err.find("Frame instance deletion"), std::string::npos) << r.err;
}
