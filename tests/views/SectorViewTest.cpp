// The sector view without a renderer, on the project's galaxy with a player made in Lua: a new
// game's paths, the saved form, selection and the hyperspace target, route editing, the label
// flags the map asks for, the selection that follows the map, the player's marker in hyperspace,
// the range asked of the player, and the route planner with a scripted hyperdrive.

#include "support/GalaxyTestEnv.h"
#include "support/LogCapture.h"
#include "support/StubPlayer.h"

#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "views/SectorView.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

namespace {

	class SectorViewTest : public ::testing::Test {
	protected:
		static void SetUpTestSuite() { galaxy = GalaxyTest::MakeFullGalaxy().Get(); }
		static void TearDownTestSuite()
		{
			galaxy->FlushCaches();
			galaxy.Reset();
		}

		void SetUp() override
		{
			Lua::Init(nullptr);
			l = Lua::manager->GetLuaState();
			ASSERT_TRUE(StubPlayer::Install(l));
			SectorView::pushPlayer.Fill("SectorViewTest", &StubPlayer::Push);
			game.galaxy = galaxy.Get();
			game.frameTime = 0.1f;
			world = FindSystemWithNeighbours();
		}
		void TearDown() override
		{
			SectorView::pushPlayer.Clear();
			Lua::Uninit();
		}

		SectorViewContext Context(Input::Manager *input = nullptr)
		{
			SectorViewContext context;
			context.game = &game;
			context.config = &config;
			context.input = input;
			context.worldSystem = [this] { return world; };
			context.hyperspaceSource = [this] { return source; };
			context.hyperspaceProgress = [this] { return progress; };
			context.hyperspaceDuration = [this] { return duration; };
			return context;
		}

		// The sector is held while its system's position is read: the cache may let it go after.
		static vector3f Position(const SystemPath &path)
		{
			RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(path.SectorOnly());
			return vector3f(float(path.sectorX), float(path.sectorY), float(path.sectorZ)) * 8.0f + s->m_systems[path.systemIndex].pos;
		}
		static float Distance(const SystemPath &a, const SystemPath &b) { return (Position(a) - Position(b)).Length(); }
		static SystemPath FirstStar(const SystemPath &path)
		{
			return galaxy->GetStarSystemCache()->GetCached(path.SystemOnly())->GetStars()[0]->GetPath();
		}

		// Every system of the sectors within radius of the sector of centre.
		static std::vector<SystemPath> SystemsAround(const SystemPath &centre, int radius)
		{
			std::vector<SystemPath> out;
			for (int x = -radius; x <= radius; ++x)
				for (int y = -radius; y <= radius; ++y)
					for (int z = -radius; z <= radius; ++z) {
						RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(
							SystemPath(centre.sectorX + x, centre.sectorY + y, centre.sectorZ + z));
						for (const Sector::System &sys : s->m_systems)
							out.push_back(sys.GetPath());
					}
			return out;
		}

		// A system with at least six others within 12 light years.
		static SystemPath FindSystemWithNeighbours()
		{
			for (int32_t x = 0;; ++x) {
				RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
				for (const Sector::System &sys : s->m_systems) {
					int near = 0;
					for (const SystemPath &other : SystemsAround(sys.GetPath(), 1))
						near += !other.IsSameSystem(sys.GetPath()) && Distance(other, sys.GetPath()) < 12.0f;
					if (near >= 6)
						return sys.GetPath();
				}
			}
		}

		std::string Eval(const std::string &chunk)
		{
			const int top = lua_gettop(l);
			std::string out;
			if (luaL_loadstring(l, chunk.c_str()) || lua_pcall(l, 0, 1, 0))
				out = std::string("error: ") + lua_tostring(l, -1);
			else if (!lua_isnil(l, -1))
				out = luaL_tolstring(l, -1, nullptr);
			lua_settop(l, top);
			return out;
		}

		static RefCountedPtr<Galaxy> galaxy;
		GameContext game;
		IniConfig config;
		lua_State *l = nullptr;
		SystemPath world;
		SystemPath source;
		double progress = 0.0, duration = 0.0;
	};

	RefCountedPtr<Galaxy> SectorViewTest::galaxy;

} // namespace

TEST_F(SectorViewTest, NewGameSelectsAndTargetsTheFirstStarAndSavesWhatItMust)
{
	config.SetFloat("", "SectorViewZoom", 1.2f);
	SectorView view(Context());
	EXPECT_EQ(view.GetName(), "SectorView");
	EXPECT_EQ(view.GetCurrentSystem(), world);
	EXPECT_EQ(view.GetSelected(), FirstStar(world));
	EXPECT_TRUE(view.GetSelected().IsBodyPath());
	EXPECT_EQ(view.GetHyperspaceTarget(), FirstStar(world));
	EXPECT_TRUE(view.IsInSystem());
	EXPECT_TRUE(view.GetAutomaticSystemSelection());
	EXPECT_TRUE(view.GetRoute().empty());
	// The map glides to the current system.
	EXPECT_LT((view.GetMap()->GetPositionTarget() * 8.0f - Position(world)).Length(), 1e-3f);

	// Changed, saved and loaded: the paths and the flag come back, the route does not, and the
	// map's zoom is kept as saved, beyond its configured range.
	const SystemPath other = SystemsAround(world, 1).back();
	view.SetSelected(SystemPath(other.sectorX, other.sectorY, other.sectorZ, other.systemIndex, 2));
	view.SetHyperspaceTarget(FirstStar(other));
	view.SetAutomaticSystemSelection(false);
	view.AddToRoute(FirstStar(other));
	Json saved;
	view.SaveToJson(saved);
	saved["sector_view"]["map"]["sector_map"]["zoom"] = 40.0;
	const Json &sv = saved["sector_view"];
	EXPECT_EQ(sv["current"]["system_path"]["body_index"], 4294967295u);
	EXPECT_EQ(sv["selected"]["system_path"]["body_index"], 2u);
	EXPECT_EQ(sv["in_system"], true);

	SectorView loaded(saved, Context());
	EXPECT_EQ(loaded.GetCurrentSystem(), view.GetCurrentSystem());
	EXPECT_EQ(loaded.GetSelected(), view.GetSelected());
	EXPECT_EQ(loaded.GetHyperspaceTarget(), view.GetHyperspaceTarget());
	EXPECT_FALSE(loaded.GetAutomaticSystemSelection());
	EXPECT_TRUE(loaded.GetRoute().empty());
	EXPECT_EQ(loaded.GetMap()->GetZoom(), 40.0f);
	EXPECT_EQ(loaded.GetMap()->GetPosition(), view.GetMap()->GetPosition());
	Json again;
	loaded.SaveToJson(again);
	EXPECT_EQ(again, saved);

	// A damaged object: the JSON library's errors, the map's own for its object.
	for (const char *key : { "in_system", "current", "selected", "hyperspace", "automatic_system_selection", "map" }) {
		Json broken = saved;
		broken["sector_view"].erase(key);
		EXPECT_THROW(SectorView(broken, Context()), std::exception) << key;
	}
	Json typed = saved;
	typed["sector_view"]["in_system"] = "yes";
	EXPECT_THROW(SectorView(typed, Context()), nlohmann::json::type_error);
	Json noMap = saved;
	noMap["sector_view"]["map"] = Json::object();
	EXPECT_THROW(SectorView(noMap, Context()), SavedGameCorruptException);
	EXPECT_THROW(SectorView(Json::object(), Context()), nlohmann::json::out_of_range);
}

TEST_F(SectorViewTest, SelectionAndTheHyperspaceTarget)
{
	SectorView view(Context());
	const std::vector<SystemPath> around = SystemsAround(world, 1);
	const SystemPath a = around.front().IsSameSystem(world) ? around[1] : around.front();
	const SystemPath b = around.back().IsSameSystem(world) ? around[around.size() - 2] : around.back();

	// A body path as it is; a system path: the first star, or the route's entry in that system.
	view.SetSelected(SystemPath(a.sectorX, a.sectorY, a.sectorZ, a.systemIndex, 3));
	EXPECT_EQ(view.GetSelected(), SystemPath(a.sectorX, a.sectorY, a.sectorZ, a.systemIndex, 3));
	view.SetSelected(a);
	EXPECT_EQ(view.GetSelected(), FirstStar(a));
	const SystemPath planet(b.sectorX, b.sectorY, b.sectorZ, b.systemIndex, 1);
	view.AddToRoute(planet);
	view.SetSelected(b);
	EXPECT_EQ(view.GetSelected(), planet);
	// A path naming no system, and a sector path, change nothing.
	const SystemPath before = view.GetSelected();
	view.SetSelected(SystemPath(a.sectorX, a.sectorY, a.sectorZ, 100000));
	view.SetSelected(a.SectorOnly());
	EXPECT_EQ(view.GetSelected(), before);

	// The target: an equal path emits nothing, one differing only in the body index emits once.
	int emitted = 0;
	view.onHyperspaceTargetChanged.connect([&] { ++emitted; });
	view.SetHyperspaceTarget(view.GetHyperspaceTarget());
	EXPECT_EQ(emitted, 0);
	SystemPath body = view.GetHyperspaceTarget();
	body.bodyIndex += 1;
	view.SetHyperspaceTarget(body);
	EXPECT_EQ(emitted, 1);
	EXPECT_EQ(view.GetHyperspaceTarget(), body);
	// The reset back to the first star of the same system is stored without a signal; from another
	// system it emits.
	view.ResetHyperspaceTarget();
	EXPECT_EQ(view.GetHyperspaceTarget(), FirstStar(world));
	EXPECT_EQ(emitted, 1);
	view.SetHyperspaceTarget(FirstStar(a));
	EXPECT_EQ(emitted, 2);
	view.ResetHyperspaceTarget();
	EXPECT_EQ(emitted, 3);
	// In hyperspace there is no star system: the target stays.
	view.SetHyperspaceTarget(FirstStar(a));
	game.hyperspace = true;
	view.ResetHyperspaceTarget();
	EXPECT_EQ(view.GetHyperspaceTarget(), FirstStar(a));

	// A system without stars (from a galaxy whose systems get no bodies) is selected and targeted
	// by its system path.
	game.hyperspace = false;
	RefCountedPtr<Galaxy> bare = GalaxyTest::MakeGalaxy();
	GameContext bareGame;
	bareGame.galaxy = bare.Get();
	ASSERT_TRUE(bare->GetStarSystemCache()->GetCached(world)->GetStars().empty());
	SectorViewContext context = Context();
	context.game = &bareGame;
	SectorView starless(std::move(context));
	EXPECT_EQ(starless.GetSelected(), world);
	EXPECT_EQ(starless.GetHyperspaceTarget(), world);
	starless.SetSelected(a);
	EXPECT_EQ(starless.GetSelected(), a);
	starless.SetHyperspaceTarget(b);
	starless.ResetHyperspaceTarget();
	EXPECT_EQ(starless.GetHyperspaceTarget(), world);
}

TEST_F(SectorViewTest, RouteEditingKeepsToTheRoute)
{
	SectorView view(Context());
	const std::vector<SystemPath> around = SystemsAround(world, 1);
	ASSERT_GE(around.size(), 4u);
	const SystemPath p0 = around[0], p1 = around[1], p2 = around[2], p3 = around[3];
	using Route = std::vector<SystemPath>;

	// On an empty route every index is outside it.
	EXPECT_FALSE(view.MoveRouteItemDown(0));
	EXPECT_FALSE(view.MoveRouteItemUp(0));
	EXPECT_FALSE(view.RemoveRouteItem(0));
	view.UpdateRouteItem(0, p0);
	EXPECT_TRUE(view.GetRoute().empty());

	view.AddToRoute(p0);
	view.AddToRoute(p1);
	view.AddToRoute(p2);
	struct Case {
		const char *what;
		std::function<bool()> op;
		bool result;
		Route after;
	};
	const Case cases[] = {
		{ "up from the first", [&] { return view.MoveRouteItemUp(0); }, false, { p0, p1, p2 } },
		{ "down from the last", [&] { return view.MoveRouteItemDown(2); }, false, { p0, p1, p2 } },
		{ "up, negative", [&] { return view.MoveRouteItemUp(-1); }, false, { p0, p1, p2 } },
		{ "down, negative", [&] { return view.MoveRouteItemDown(-1); }, false, { p0, p1, p2 } },
		{ "remove past the end", [&] { return view.RemoveRouteItem(3); }, false, { p0, p1, p2 } },
		{ "remove, very negative", [&] { return view.RemoveRouteItem(-2147483649LL); }, false, { p0, p1, p2 } },
		{ "update past the end", [&] { view.UpdateRouteItem(3, p3); return true; }, true, { p0, p1, p2 } },
		{ "up from the last", [&] { return view.MoveRouteItemUp(2); }, true, { p0, p2, p1 } },
		{ "down from the first", [&] { return view.MoveRouteItemDown(0); }, true, { p2, p0, p1 } },
		{ "update the middle", [&] { view.UpdateRouteItem(1, p3); return true; }, true, { p2, p3, p1 } },
		{ "remove the middle", [&] { return view.RemoveRouteItem(1); }, true, { p2, p1 } },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.op(), c.result) << c.what;
		EXPECT_EQ(view.GetRoute(), c.after) << c.what;
	}
	view.ClearRoute();
	EXPECT_TRUE(view.GetRoute().empty());
}

TEST_F(SectorViewTest, LabelFlagsByPathAndRange)
{
	SectorView view(Context());
	SectorMapContext::Callbacks *callbacks = nullptr;
	// The map's callbacks are the view's: reached through a click and a label question.
	SectorView::SectorMapCallbacks mine(&view);
	callbacks = &mine;
	std::vector<SystemPath> near, far;
	for (const SystemPath &p : SystemsAround(world, 2)) {
		if (p.IsSameSystem(world))
			continue;
		(Distance(p, world) < 12.0f ? near : far).push_back(p);
	}
	ASSERT_GE(near.size(), 3u);
	ASSERT_FALSE(far.empty());
	view.Update(); // the range of the player: 12
	ASSERT_EQ(view.GetHyperspaceRange(), 12.0f);
	view.SetSelected(near[0]);
	view.AddToRoute(FirstStar(far[0]));

	using Flag = SectorMapContext::Callbacks::LabelFlag;
	EXPECT_EQ(callbacks->PickLabelFlags(world), Flag::AlwaysShown);
	EXPECT_EQ(callbacks->PickLabelFlags(near[0]), Flag::AlwaysShown);
	EXPECT_EQ(callbacks->PickLabelFlags(far[0]), Flag::AlwaysShown);
	EXPECT_EQ(callbacks->PickLabelFlags(near[1]), 0);
	if (far.size() > 1) {
		EXPECT_EQ(callbacks->PickLabelFlags(far[1]), Flag::NoLabel);
		view.SetDrawOutRangeLabels(true);
		EXPECT_EQ(callbacks->PickLabelFlags(far[1]), Flag::Dim);
		view.SetDrawOutRangeLabels(false);
	}
	// A range of 0: every label but the highlighted ones is hidden.
	ASSERT_EQ(Eval("player.range = 0"), "");
	view.Update();
	EXPECT_EQ(callbacks->PickLabelFlags(near[1]), Flag::NoLabel);
	EXPECT_EQ(callbacks->PickLabelFlags(near[0]), Flag::AlwaysShown);

	// A click on a label selects its system; with the selection not following the map the map
	// stays where it is.
	view.SetAutomaticSystemSelection(false);
	const vector3f target = view.GetMap()->GetPositionTarget();
	callbacks->OnClickLabel(near[2]);
	EXPECT_EQ(view.GetSelected(), FirstStar(near[2]));
	EXPECT_EQ(view.GetMap()->GetPositionTarget(), target);
	view.SetAutomaticSystemSelection(true);
	callbacks->OnClickLabel(near[1]);
	EXPECT_LT((view.GetMap()->GetPositionTarget() * 8.0f - Position(near[1])).Length(), 1e-3f);
}

TEST_F(SectorViewTest, SelectionFollowsTheMovingMapUnlessToggledOff)
{
	Input::Manager input(config, nullptr);
	SectorMap::RegisterInputBindings(&input);
	SectorView::RegisterInputBindings(&input);
	const Input::BindingGroup &group = input.bindingPages["MapControls"]["SectorMapViewControls"];
	EXPECT_EQ(group.size(), 3u);
	EXPECT_EQ(input.GetActionBinding("BindMapWarpToCurrentSystem")->binding.activator.keycode, 'c');
	SectorView view(Context(&input));
	SectorView::InputBinding *frame = view.GetInputFrame();
	ASSERT_EQ(frame->toggleSelectionFollowView, input.GetActionBinding("BindMapToggleSelectionFollowView"));
	ASSERT_EQ(frame->actions.size(), 4u);
	EXPECT_EQ(frame->actions[0], input.GetActionBinding("BindResetOrientationAndZoom"));

	// Toggled twice: back as it was.
	frame->toggleSelectionFollowView->onPressed.emit();
	EXPECT_FALSE(view.GetAutomaticSystemSelection());
	frame->toggleSelectionFollowView->onPressed.emit();
	EXPECT_TRUE(view.GetAutomaticSystemSelection());

	// A system whose route entry names a planet: panning the map onto it selects the planet.
	SystemPath other;
	for (const SystemPath &p : SystemsAround(world, 1))
		if (!p.IsSameSystem(world) && Distance(p, world) > 3.0f && Distance(p, world) < 12.0f)
			other = p;
	ASSERT_TRUE(other.IsSystemPath());
	const SystemPath planet(other.sectorX, other.sectorY, other.sectorZ, other.systemIndex, 2);
	view.AddToRoute(planet);
	view.GetMap()->GotoSystem(other);
	// The user nudges the map (a move too small to matter), so it counts as moved until it rests.
	SectorMap::InputBinding *mapFrame = view.GetMap()->GetInputFrame();
	ASSERT_NE(mapFrame->moveForward, nullptr);
	auto nudge = [&] {
		mapFrame->moveForward->value = 1e-6f;
		view.Update();
		mapFrame->moveForward->value = 0.0f;
	};
	// Off: the map moves, the selection stays.
	view.SetAutomaticSystemSelection(false);
	nudge();
	ASSERT_TRUE(view.GetMap()->IsMoving());
	EXPECT_EQ(view.GetSelected(), FirstStar(world));
	// On: as the map glides the nearest system to its centre is selected, ending at the planet.
	view.SetAutomaticSystemSelection(true);
	nudge();
	for (int i = 0; i < 200 && view.GetMap()->IsMoving(); ++i)
		view.Update();
	EXPECT_EQ(view.GetSelected(), planet);

	// The warp actions move the map to the current and the selected system.
	frame->warpToCurrentSystem->onPressed.emit();
	EXPECT_LT((view.GetMap()->GetPositionTarget() * 8.0f - Position(world)).Length(), 1e-3f);
	frame->warpToSelectedSystem->onPressed.emit();
	EXPECT_LT((view.GetMap()->GetPositionTarget() * 8.0f - Position(other)).Length(), 1e-3f);
}

TEST_F(SectorViewTest, PlayerMarkerGlidesThroughHyperspace)
{
	SectorView view(Context());
	SystemPath dest;
	for (const SystemPath &p : SystemsAround(world, 1))
		if (Distance(p, world) > 4.0f)
			dest = p;
	ASSERT_TRUE(dest.IsSystemPath());
	EXPECT_EQ(view.GetPlayerMarkerPosition(), Position(world));

	game.hyperspace = true;
	game.hyperspaceDest = dest;
	source = world;
	duration = 100.0;
	const vector3f p = Position(world), q = Position(dest);
	struct Case {
		double progress;
		float share;
	};
	for (const Case &c : { Case { 0.0, 0.0f }, Case { 25.0, 1.0f / 16.0f }, Case { 50.0, 0.5f }, Case { 75.0, 15.0f / 16.0f },
			 Case { 100.0, 1.0f } }) {
		progress = c.progress;
		view.Update();
		EXPECT_FALSE(view.IsInSystem());
		const vector3f expected = p + (q - p) * c.share;
		EXPECT_LT((view.GetPlayerMarkerPosition() - expected).Length(), 1e-3f) << c.progress;
	}
	game.hyperspace = false;
	view.Update();
	EXPECT_TRUE(view.IsInSystem());
	EXPECT_EQ(view.GetPlayerMarkerPosition(), Position(world));
}

TEST_F(SectorViewTest, RangeThatIsNoNumberIsZeroWithOneWarning)
{
	SectorView view(Context());
	TestSupport::LogCapture log;
	const int top = lua_gettop(l);
	view.Update();
	EXPECT_EQ(view.GetHyperspaceRange(), 12.0f);
	for (const char *bad : { "'far'", "nil", "0/0", "{}" }) {
		ASSERT_EQ(Eval(std::string("player.range = 12 view_warned = nil player.GetHyperspaceRange = function () return ") + bad +
					  " end"),
			"");
		for (int i = 0; i < 3; ++i)
			view.Update();
		EXPECT_EQ(view.GetHyperspaceRange(), 0.0f) << bad;
		EXPECT_EQ(log.Count("GetHyperspaceRange"), 1) << bad;
		// A number again ends the run; the next bad value warns once more.
		ASSERT_EQ(Eval("player.GetHyperspaceRange = function (self) return self.range end"), "");
		view.Update();
		EXPECT_EQ(view.GetHyperspaceRange(), 12.0f);
		log.lines.clear();
	}
	EXPECT_EQ(lua_gettop(l), top);

	// No player: range 0, nothing to warn about.
	SectorView::pushPlayer.Fill("SectorViewTest", [](lua_State *state) { lua_pushnil(state); });
	SectorView alone(Context());
	alone.Update();
	EXPECT_EQ(alone.GetHyperspaceRange(), 0.0f);
	EXPECT_EQ(log.Count("GetHyperspaceRange"), 0);
}

namespace {
	// A route planned from start to target with the drive shaped by script (Lua, run first).
	struct Planned {
		std::string result;
		std::vector<SystemPath> route;
	};
} // namespace

TEST_F(SectorViewTest, AutoRouteWithAScriptedDrive)
{
	SectorView view(Context());
	const SystemPath start = world;
	// A target two or more jumps of 12 ly away in another sector, with a system between that is
	// nearer to both ends than they are to each other.
	SystemPath target, middle;
	float direct = 0.0f, hop = 0.0f;
	for (const SystemPath &t : SystemsAround(start, 2)) {
		const float d = Distance(start, t);
		if (t.IsSameSector(start) || d < 10.0f || d > 20.0f)
			continue;
		for (const SystemPath &m : SystemsAround(start, 2)) {
			const float h = std::max(Distance(start, m), Distance(m, t));
			if (!m.IsSameSystem(start) && !m.IsSameSystem(t) && h < 0.8f * d) {
				target = t, middle = m, direct = d, hop = h;
				break;
			}
		}
		if (target.IsSystemPath())
			break;
	}
	ASSERT_TRUE(target.IsSystemPath());
	const SystemPath targetBody(target.sectorX, target.sectorY, target.sectorZ, target.systemIndex, 1);
	const int top = lua_gettop(l);
	auto plan = [&](const std::string &drive, const SystemPath &from, const SystemPath &to) {
		EXPECT_EQ(Eval("calls = 0 drive.maxRange = 30 drive.cost = function (d, r) return d end player.drive = drive " + drive),
			"");
		Planned p;
		p.result = view.AutoRoute(from, to, p.route);
		EXPECT_EQ(lua_gettop(l), top) << drive;
		return p;
	};

	// The same system: no jumps.
	Planned same = plan("", start, SystemPath(start.sectorX, start.sectorY, start.sectorZ, start.systemIndex, 2));
	EXPECT_EQ(same.result, "OKAY");
	EXPECT_TRUE(same.route.empty());

	// Every jump costs the same: one direct jump, to the target's body.
	Planned directJump = plan("drive.cost = function () return 1 end", start, targetBody);
	EXPECT_EQ(directJump.result, "OKAY");
	EXPECT_EQ(directJump.route, std::vector<SystemPath> { targetBody });
	EXPECT_NE(Eval("return calls"), "0");

	// Short jumps cheaper (the square of the distance): via systems between, each a first star.
	Planned hops = plan("drive.cost = function (d) return d * d end", start, targetBody);
	ASSERT_EQ(hops.result, "OKAY");
	ASSERT_GE(hops.route.size(), 2u);
	EXPECT_EQ(hops.route.back(), targetBody);
	float cost = 0.0f;
	SystemPath at = start;
	for (size_t i = 0; i < hops.route.size(); ++i) {
		if (i + 1 < hops.route.size()) {
			EXPECT_EQ(hops.route[i], FirstStar(hops.route[i]));
		}
		cost += Distance(at, hops.route[i]) * Distance(at, hops.route[i]);
		at = hops.route[i];
	}
	EXPECT_LE(cost, Distance(start, middle) * Distance(start, middle) + Distance(middle, target) * Distance(middle, target) + 1e-2f);

	// Equal totals: the direct jump (2) is set first, and a later equal total (1 + 1) through the
	// system between does not replace it.
	const std::string tie = "drive.cost = function (d) if d <= " + std::to_string(hop + 1e-3f) + " then return 1 else return 2 end end";
	ASSERT_GT(direct, hop + 1e-3f);
	Planned tied = plan(tie, start, targetBody);
	EXPECT_EQ(tied.result, "OKAY");
	EXPECT_EQ(tied.route, std::vector<SystemPath> { targetBody });

	// Several systems between, each with two cheap jumps (1 + 1) against a dear direct one (3):
	// they reach equal totals, and the one of them listed last (sectors by x, y, z, then systems
	// by index) is taken first, so the route goes through it.
	{
		const vector3f p = Position(start), q = Position(target);
		const auto lineDistance = [&](const vector3f &x) {
			const vector3f u = q - p;
			return (p + u * ((x - p).Dot(u) / u.LengthSqr()) - x).Length();
		};
		const auto inBox = [&](const SystemPath &m) {
			return m.sectorX >= std::min(start.sectorX, target.sectorX) - 2 &&
				m.sectorX <= std::max(start.sectorX, target.sectorX) + 2 &&
				m.sectorY >= std::min(start.sectorY, target.sectorY) - 2 &&
				m.sectorY <= std::max(start.sectorY, target.sectorY) + 2 &&
				m.sectorZ >= std::min(start.sectorZ, target.sectorZ) - 2 &&
				m.sectorZ <= std::max(start.sectorZ, target.sectorZ) + 1;
		};
		std::vector<std::pair<float, SystemPath>> between; // (longer leg, system), nodes' order
		for (const SystemPath &m : SystemsAround(start, 3)) {
			if (m.IsSameSystem(start) || m.IsSameSystem(target) || !inBox(m) || !(lineDistance(Position(m)) < 24.0f))
				continue;
			between.push_back({ std::max(Distance(start, m), Distance(m, target)), m });
		}
		std::vector<float> legs;
		for (const auto &b : between)
			legs.push_back(b.first);
		std::sort(legs.begin(), legs.end());
		// The cheap-jump limit halfway between the second and third shortest longer legs.
		size_t k = 1;
		while (k + 1 < legs.size() && legs[k + 1] - legs[k] < 0.02f)
			++k;
		ASSERT_LT(k + 1, legs.size());
		const float limit = 0.5f * (legs[k] + legs[k + 1]);
		ASSERT_LT(limit, direct);
		SystemPath last;
		int count = 0;
		for (const auto &b : between)
			if (b.first <= limit)
				last = b.second, ++count;
		ASSERT_GE(count, 2);
		Planned tiedMiddles = plan("drive.cost = function (d) if d <= " + std::to_string(limit) + " then return 1 else return 3 end end",
			start, targetBody);
		EXPECT_EQ(tiedMiddles.result, "OKAY");
		EXPECT_EQ(tiedMiddles.route, (std::vector<SystemPath> { FirstStar(last), targetBody }));
	}

	// No drive: nothing asked, the output untouched.
	Planned none;
	none.route = { middle };
	EXPECT_EQ(Eval("calls = 0 player.drive = nil"), "");
	none.result = view.AutoRoute(start, targetBody, none.route);
	EXPECT_EQ(none.result, "NO_DRIVE");
	EXPECT_EQ(none.route, std::vector<SystemPath> { middle });
	EXPECT_EQ(Eval("return calls"), "0");
	EXPECT_EQ(lua_gettop(l), top);

	// A drive too short for any jump out of the start's sector: the target is never reached.
	Planned unreachable = plan("drive.maxRange = 0.001", start, targetBody);
	EXPECT_EQ(unreachable.result, "NO_VALID_ROUTE");
	EXPECT_TRUE(unreachable.route.empty());

	// Paths naming no system of their sector.
	for (const SystemPath &bad : { SystemPath(target.sectorX, target.sectorY, target.sectorZ, 100000), target.SectorOnly() }) {
		EXPECT_EQ(plan("", start, bad).result, "NO_VALID_ROUTE");
		EXPECT_EQ(plan("", bad, start).result, "NO_VALID_ROUTE");
	}

	// A cost that is no number: an error naming the method, the stack as found.
	EXPECT_EQ(Eval("drive.cost = function () return 'soon' end"), "");
	std::vector<SystemPath> route;
	try {
		view.AutoRoute(start, targetBody, route);
		ADD_FAILURE() << "no error";
	} catch (const std::runtime_error &e) {
		EXPECT_NE(std::string(e.what()).find("GetDuration"), std::string::npos) << e.what();
	}
	EXPECT_EQ(lua_gettop(l), top);
}
