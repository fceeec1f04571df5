// Thrusters and fuel: the cap scaling of the thruster states, the directions each sign fires, fuel
// use and the fuel states, delta-v, and the saved form.

#include "ShipTestSupport.h"

#include "core/SavedGameCorruptException.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace ShipTest;

namespace {

	// A bare dynamic body of the given mass to bind the thrusters to.
	class Hull : public DynamicBody {
	public:
		explicit Hull(double mass) { SetMass(mass); }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
	};

	Propulsion::Thrusts Thrusts(float reverse, float forward, float up, float down, float left, float right)
	{
		return { reverse, forward, up, down, left, right };
	}

	constexpr float kInf = std::numeric_limits<float>::infinity();

} // namespace

TEST(Propulsion, CapScalesTheStoredStateSoTheForceKeepsTheCap)
{
	Hull hull(1000.0);
	Propulsion p;
	p.SetFuel(1.0);
	Propulsion::Thrusts caps;
	caps.fill(kInf);
	caps[THRUSTER_FORWARD] = 10.0f;
	p.Init(&hull, nullptr, 10, Thrusts(20000, 50000, 0, 30000, 40000, 40000), caps, 100000.0, 5.0f);
	EXPECT_EQ(p.GetThrust(THRUSTER_FORWARD), 10000.0f);
	EXPECT_EQ(p.GetThrust(THRUSTER_REVERSE), 20000.0f); // uncapped direction
	p.SetLinThrusterState(vector3d(0.0, 0.0, -1.0));
	EXPECT_DOUBLE_EQ(p.GetLinThrusterState().z, -0.2);
	// The ship applies state x uncapped thrust: the cap's 10,000 N.
	const vector3d thrust = p.GetThrust(p.GetLinThrusterState());
	EXPECT_DOUBLE_EQ(p.GetLinThrusterState().z * thrust.z, -10000.0);
	EXPECT_EQ(p.GetCappedThrust(vector3d(0.0, 0.0, -1.0)).z, 10000.0);
	EXPECT_EQ(p.GetMinThrust(), 0.0f); // UP has no thrust
}

TEST(Propulsion, StatesAreClampedDirectionalAndZeroWithoutFuel)
{
	Hull hull(1000.0);
	Propulsion p;
	p.Init(&hull, nullptr, 10, Thrusts(100, 100, 100, 0, 100, 100), 100000.0, 5.0f);
	p.SetFuel(0.5);
	const struct {
		vector3d request;
		vector3d stored;
	} cases[] = {
		{ vector3d(2.0, -3.0, 0.5), vector3d(1.0, 0.0, 0.5) }, // DOWN has no thrust: 0 whatever is asked
		{ vector3d(-0.25, 0.75, -9.0), vector3d(-0.25, 0.75, -1.0) },
		{ vector3d(0.0, 0.0, 0.0), vector3d(0.0, 0.0, 0.0) },
	};
	for (const auto &c : cases) {
		p.SetLinThrusterState(c.request);
		EXPECT_EQ(p.GetLinThrusterState(), c.stored) << c.request.x << "," << c.request.y << "," << c.request.z;
	}
	// One axis at a time leaves the others.
	p.SetLinThrusterState(vector3d(0.5, 0.5, 0.5));
	p.SetLinThrusterState(1, 4.0);
	EXPECT_EQ(p.GetLinThrusterState(), vector3d(0.5, 1.0, 0.5));
	p.SetLinThrusterState(7, -0.3); // any axis beyond y is z
	EXPECT_EQ(p.GetLinThrusterState(), vector3d(0.5, 1.0, -0.3));
	p.SetAngThrusterState(vector3d(3.0, -0.5, -2.0));
	EXPECT_EQ(p.GetAngThrusterState(), vector3d(1.0, -0.5, -1.0));

	p.SetFuel(0.0);
	p.SetLinThrusterState(vector3d(1.0, 1.0, 1.0));
	p.SetAngThrusterState(vector3d(1.0, 1.0, 1.0));
	EXPECT_EQ(p.GetLinThrusterState(), vector3d(0.0));
	EXPECT_EQ(p.GetAngThrusterState(), vector3d(0.0));
	p.SetLinThrusterState(0, 1.0);
	EXPECT_EQ(p.GetLinThrusterState().x, 0.0);
	// The capped form asked for without the fuel test.
	EXPECT_EQ(p.ClampLinThrusterState(vector3d(2.0, -3.0, 0.5)), vector3d(1.0, 0.0, 0.5));
}

TEST(Propulsion, FuelUseAndFuelStates)
{
	Hull hull(1000.0);
	Propulsion p;
	p.Init(&hull, nullptr, 20, Thrusts(1000000, 1000000, 1000000, 1000000, 1000000, 1000000), 10000.0, 1.0f);
	EXPECT_FLOAT_EQ(p.GetFuelUseRate(), 0.5f); // per cent of the tank per second
	p.SetFuel(1.0);
	p.SetLinThrusterState(vector3d(1.0, 1.0, 1.0));
	p.UpdateFuel(1.0f);
	EXPECT_NEAR(p.GetFuel(), 0.985, 1e-12); // three axes burn three times as much
	EXPECT_FALSE(p.FuelStateChanged());

	// OK -> WARNING -> (no change) -> EMPTY, and below 0 without a floor.
	const struct {
		double from;
		double to;
		bool changed;
		PropulsionFuelStatus state;
	} steps[] = {
		{ 0.06, 0.049, true, PropulsionFuelStatus::WARNING },
		{ 0.049, 0.048, false, PropulsionFuelStatus::WARNING },
		{ 0.048, 0.0, true, PropulsionFuelStatus::EMPTY },
		{ 0.0, -0.001, false, PropulsionFuelStatus::EMPTY },
	};
	p.SetLinThrusterState(vector3d(0.0, 0.0, -1.0)); // 0.5 % per second
	for (const auto &s : steps) {
		p.SetFuel(s.from);
		p.UpdateFuel(float((s.from - s.to) / 0.005));
		EXPECT_NEAR(p.GetFuel(), s.to, 1e-6);
		EXPECT_EQ(p.FuelStateChanged(), s.changed) << s.from;
		EXPECT_EQ(p.GetFuelState(), s.state) << s.from;
	}
	// 0.05 counts as a single-precision number: just above it is still WARNING.
	EXPECT_EQ(Propulsion::FuelStateOf(0.05), PropulsionFuelStatus::WARNING);
	EXPECT_EQ(Propulsion::FuelStateOf(0.0500001), PropulsionFuelStatus::OK);

	Propulsion still;
	still.Init(&hull, nullptr, 20, Thrusts(0, 1000, 0, 0, 0, 0), 0.0, 1.0f);
	EXPECT_EQ(still.GetFuelUseRate(), 1e9f);
}

TEST(Propulsion, DeltaVAboveTheReserve)
{
	Hull hull(30000.0);
	Propulsion p;
	p.Init(&hull, nullptr, 10, Thrusts(1, 1, 1, 1, 1, 1), 5000.0, 1.0f);
	p.SetFuel(1.0);
	p.SetFuelReserve(0.5);
	// 5 t usable out of 30 t.
	EXPECT_NEAR(p.GetDeltaVAboveReserve(), 5000.0 * std::log(30.0 / 25.0), 1e-9);
	p.SetFuel(0.3);
	p.SetFuelReserve(0.4);
	EXPECT_EQ(p.GetDeltaVAboveReserve(), 0.0);
	// All of the body's mass usable: no finite answer, but never NaN.
	p.SetFuelReserve(0.0);
	p.SetFuel(3.0);
	const double all = p.GetDeltaVAboveReserve();
	EXPECT_FALSE(std::isnan(all));
	EXPECT_TRUE(std::isinf(all));
	hull.SetMass(20000.0);
	EXPECT_FALSE(std::isnan(p.GetDeltaVAboveReserve()));
}

TEST(Propulsion, SavedFormReadsBackThroughTheSetters)
{
	Hull hull(1000.0);
	Propulsion p;
	p.Init(&hull, nullptr, 10, Thrusts(100, 100, 100, 100, 100, 100), 100000.0, 5.0f);
	p.SetFuel(0.75);
	p.SetFuelReserve(0.125);
	p.SetLinThrusterState(vector3d(0.5, -0.25, 1.0));
	p.SetAngThrusterState(vector3d(-1.0, 0.5, 0.0));
	Json obj = Json::object();
	p.SaveToJson(obj, nullptr);

	Propulsion q;
	q.Init(&hull, nullptr, 10, Thrusts(100, 100, 100, 100, 100, 100), 100000.0, 5.0f);
	q.LoadFromJson(obj, nullptr);
	EXPECT_EQ(q.GetFuel(), 0.75);
	EXPECT_EQ(q.GetFuelReserve(), 0.125);
	EXPECT_EQ(q.GetLinThrusterState(), p.GetLinThrusterState());
	EXPECT_EQ(q.GetAngThrusterState(), p.GetAngThrusterState());

	// Loaded with no fuel, the states read as zero.
	obj["thruster_fuel"] = 0.0;
	q.LoadFromJson(obj, nullptr);
	EXPECT_EQ(q.GetLinThrusterState(), vector3d(0.0));
	// A thruster value in another form reads as zero; a fuel that is no number is corrupt.
	obj["thruster_fuel"] = 1.0;
	obj["thrusters"] = Json::array({ 1, 2, 3 });
	q.LoadFromJson(obj, nullptr);
	EXPECT_EQ(q.GetLinThrusterState(), vector3d(0.0));
	obj["thruster_fuel"] = "full";
	EXPECT_THROW(q.LoadFromJson(obj, nullptr), SavedGameCorruptException);
	obj.erase("thruster_fuel");
	EXPECT_THROW(q.LoadFromJson(obj, nullptr), SavedGameCorruptException);
}
