// The "SystemView" class over a system map view of a live system: planner keys, modes and colour
// slots by name (unknown names refused, never stored as -1), the selected object, and the map
// clock.

#include "views/SystemViewSupport.h"

#include "core/EnumNameTable.h"
#include "galaxy/TransferPlanner.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "lua/LuaColor.h"
#include "lua/LuaConstants.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaSystemView.h"
#include "support/LogCapture.h"
#include "support/LuaTestState.h"

#include <fmt/format.h>

using namespace SystemViewTest;

namespace {

	// Each test gets a new Lua state and a SystemView with no renderer, so the tests here may call
	// Update() but nothing that draws. Scripts reach the view as the global "view".
	class LuaSystemViewTest : public Fixture {
	protected:
		void SetUp() override
		{
			Fixture::SetUp();
			EnumNameTable::Init();
			// The last two registrations below take no lua_State, so the global manager has to be
			// in place before they run.
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaConstants::Register(l);
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			view = std::make_unique<SystemView>(&game, nullptr, nullptr);
			LuaObject<SystemView>::PushToLua(view.get());
			lua_setglobal(l, "view");
			// SystemPath is copied out of the registry's CoreImports table into a global, because
			// a script below calls SystemPath.New by that name. The table itself stays on the
			// stack until lua_settop clears it.
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			lua_getfield(l, -1, "SystemPath");
			lua_setglobal(l, "SystemPath");
			lua_settop(l, 0);
		}
		void TearDown() override
		{
			lua_settop(l, 0);
			// The view goes while the Lua state still exists. Garbage is collected next, with
			// Lua::manager still set, so that finalisers run before the base fixture takes down
			// the game objects.
			view.reset();
			manager.CollectGarbage();
			Lua::manager = nullptr;
			Fixture::TearDown();
		}

		LuaManager manager { nullptr };
		// Borrowed from manager; nothing here closes it.
		lua_State *l = nullptr;
		std::unique_ptr<SystemView> view;
	};

} // namespace

TEST_F(LuaSystemViewTest, PlannerKeysReachThePlanner)
{
	// The rows run in order on one view, so each starts from what the last one left. The factor
	// moves in steps of five: 10 goes up to 50, then -1 and 0 both step down, 50 to 10 to 2.
	// select('#') tells no return value from a returned nil. Adding 600 to the start time of 1000
	// gives 1600, and resetting it makes the getter return nothing again.
	ExpectCases(l, {
					   { "return select('#', view:GetOrbitPlannerStartTime())", "0" },
					   { "return view:TransferPlannerGet('factor')", "10" },
					   { "view:TransferPlannerAdd('factor', 1); return view:TransferPlannerGet('factor')", "50" },
					   { "view:TransferPlannerAdd('factor', -1); view:TransferPlannerAdd('factor', 0); return view:TransferPlannerGet('factor')", "2" },
					   { "view:TransferPlannerReset('factor'); return view:TransferPlannerGet('factor')", "10" },
					   { "view:TransferPlannerAdd('prograde', 30); view:TransferPlannerAdd('normal', -2); view:TransferPlannerAdd('radial', 5)"
						 "; return view:TransferPlannerGet('prograde'), view:TransferPlannerGet('normal'), view:TransferPlannerGet('radial')",
						   "30 -2 5" },
					   { "view:TransferPlannerReset('normal'); return view:TransferPlannerGet('prograde'), view:TransferPlannerGet('normal')", "30 0" },
					   // The first change plans the burn for the present (game time 1000 s).
					   { "return view:GetOrbitPlannerStartTime()", "1000" },
					   { "view:TransferPlannerAdd('starttime', 600); return view:TransferPlannerGet('starttime'), view:GetOrbitPlannerStartTime()", "1600 1600" },
					   { "view:TransferPlannerReset('starttime'); return view:GetOrbitPlannerStartTime()", "" },
					   { "return view:TransferPlannerGet()", "error: bad argument #1 to '?' (string expected, got no value)" },
				   });
	// Read from the planner itself, which shows that the view passes the values on. Resetting
	// 'normal' and 'starttime' left these two burns alone.
	EXPECT_EQ(planner.GetDv(TransferPlanner::kPrograde), 30.0);
	EXPECT_EQ(planner.GetDv(TransferPlanner::kRadial), 5.0);

	// A key spelled otherwise is logged and changes nothing.
	TestSupport::LogCapture log;
	// Keys are case sensitive. An unknown key raises no script error: the getter returns nothing,
	// and prograde keeps its 30.
	ExpectCases(l, {
					   { "view:TransferPlannerAdd('Prograde', 10); return view:TransferPlannerGet('prograde')", "30" },
					   { "return view:TransferPlannerGet('progradeX')", "" },
					   { "view:TransferPlannerReset('Factor')", "" },
				   });
	EXPECT_EQ(log.Count("Unknown transfer planner key Prograde"), 1);
	EXPECT_EQ(log.Count("Unknown transfer planner key progradeX"), 1);
	EXPECT_EQ(log.Count("Unknown transfer planner key Factor"), 1);
}

TEST_F(LuaSystemViewTest, NamesOutsideTheirEnumerationsAreRefused)
{
	SystemMapViewport *map = view->GetViewport();
	// A copy taken before any script runs, to compare slot by slot at the end.
	const auto colors = map->colors;
	// Valid modes are set first, then bad names are tried, and the second read shows that the
	// modes survived the errors. The last row pairs a known slot with a value that is no Color, so
	// the type check on the second argument refuses it.
	ExpectCases(l, {
					   { "return view:GetDisplayMode(), view:GetSystemSelectionMode()", "Orrery SELECTED_SYSTEM" },
					   { "view:SetDisplayMode('Atlas'); view:SetSystemSelectionMode('CURRENT_SYSTEM')"
						 "; return view:GetDisplayMode(), view:GetSystemSelectionMode()",
						   "Atlas CURRENT_SYSTEM" },
					   { "view:SetDisplayMode('atlas')", "error: SystemView.SetDisplayMode: unknown SystemViewMode 'atlas'" },
					   { "view:SetSystemSelectionMode('NONE')", "error: SystemView.SetSystemSelectionMode: unknown SystemSelectionMode 'NONE'" },
					   { "return view:GetDisplayMode(), view:GetSystemSelectionMode()", "Atlas CURRENT_SYSTEM" },
					   { "view:SetColor('PLANNER_ORBIT', Color(1, 2, 3, 4))", "" },
					   { "view:SetColor('NUM_COLORS', Color(9, 9, 9))", "error: SystemView.SetColor: unknown SystemViewColorIndex 'NUM_COLORS'" },
					   { "view:SetColor('ORBIT', Color(9, 9, 9))", "error: SystemView.SetColor: unknown SystemViewColorIndex 'ORBIT'" },
					   { "view:SetColor('GRID', 5)", "error: bad argument #2 to '?' (Color expected, got number)" },
				   });
	EXPECT_EQ(view->GetDisplayMode(), SystemView::Atlas);
	EXPECT_EQ(view->GetSystemSelectionMode(), SystemView::CURRENT_SYSTEM);
	// Going through the whole array also catches a refused SetColor call that wrote to some other
	// slot.
	for (size_t i = 0; i < colors.size(); ++i)
		EXPECT_EQ(map->colors[i], i == SystemMapViewport::PLANNER_ORBIT ? Color(1, 2, 3, 4) : colors[i]) << i;
}

TEST_F(LuaSystemViewTest, ThePlannedBurnIsAnObjectWithoutAReference)
{
	// The map projects the planned burn with the planner as its reference: no body to hand over.
	TransferPlanner planner;
	// SelectedObject() hands out a reference, so this assignment changes the selection that the
	// script reads next. In the result 1 is OBJECT and 4 is PLANNER.
	view->GetViewport()->SelectedObject() = Projectable(Projectable::OBJECT, Projectable::PLANNER, &planner);
	EXPECT_EQ(LuaEval(l, "local o = view:GetSelectedObject(); return o.type, o.base, o.ref"), "1 4 nil");
}

TEST_F(LuaSystemViewTest, TheSelectedObjectAndTheMapClock)
{
	LuaObject<Body>::PushToLua(player);
	lua_setglobal(l, "player");
	const SystemBody *rootBody = Frame::GetFrame(root)->GetSystemBody();
	// The cast is there because the wrapper takes a pointer to non-const.
	LuaObject<SystemBody>::PushToLua(const_cast<SystemBody *>(rootBody));
	lua_setglobal(l, "star");
	SystemMapViewport *map = view->GetViewport();
	// The base decides which class the reference is read as: 3 takes the player's body, 0 takes a
	// SystemBody, so base 0 with the player is a type error. Types and bases outside their
	// enumerations are refused, on both sides for the base (-1 and 5). After the four failed calls
	// the star is still selected, so a refused call leaves the old selection whole. Clearing
	// leaves type 0 with neither base nor ref.
	ExpectCases(l, {
					   { "return view:GetSelectedObject().type", "0" },
					   { "view:SetSelectedObject(1, 3, player); local o = view:GetSelectedObject(); return o.type, o.base, o.ref == player", "1 3 true" },
					   { "view:SetSelectedObject(1, 0, star); local o = view:GetSelectedObject(); return o.base, o.ref == star", "0 true" },
					   { "view:SetSelectedObject(1, 0, player)", "error: Object on stack has type ModelBody which can not be used as type SystemBody\n" },
					   { "view:SetSelectedObject(7, 1, player)", "error: SystemView.SetSelectedObject: 7 is no value of ProjectableTypes" },
					   { "view:SetSelectedObject(1, -1, player)", "error: SystemView.SetSelectedObject: -1 is no value of ProjectableBases" },
					   { "view:SetSelectedObject(1, 5, player)", "error: SystemView.SetSelectedObject: 5 is no value of ProjectableBases" },
					   { "local o = view:GetSelectedObject(); return o.base, o.ref == star", "0 true" },
					   { "view:ClearSelectedObject(); local o = view:GetSelectedObject(); return o.type, o.base, o.ref", "0 nil nil" },
				   });
	// Seventeen significant digits carry a double through text unchanged, so the script can
	// compare with ==. The expected value is the float 1.33f widened to double, which differs from
	// a plain 1.33.
	EXPECT_EQ(LuaEval(l, "return view:AtlasViewPlanetGap(1) == " + fmt::format("{:.17g}", double(1.33f)) + ", view:AtlasViewPlanetGap(10)"),
		"true 6");
	EXPECT_EQ(map->SelectedObject().type, Projectable::NONE);

	// The checks below need the map to have its system, so the view is updated first.
	view->Update();
	ASSERT_TRUE(map->GetSystem());
	const SystemPath path = system->GetPath();
	// SystemPath.New builds a separate object, so this comparison holds by the path's values and
	// not by identity.
	EXPECT_EQ(LuaEval(l, fmt::format("return view:GetSystem().path == SystemPath.New({}, {}, {}, {})", path.sectorX, path.sectorY, path.sectorZ, path.systemIndex)),
		"true");
	// A missing argument is an error, while the explicit nil further down is a valid request. The
	// failed call leaves the step at 3600.
	ExpectCases(l, {
					   { "view:AccelerateTime(3600)", "" },
					   { "view:AccelerateTime()", "error: bad argument #1 to '?' (number expected, got no value)" },
				   });
	EXPECT_FALSE(map->IsRealTime());
	EXPECT_EQ(map->GetTimeStep(), 3600.0);
	// nil puts the clock back to real time.
	ASSERT_EQ(LuaEval(l, "view:AccelerateTime(nil)"), "");
	EXPECT_TRUE(map->IsRealTime());
	EXPECT_EQ(LuaEval(l, "return view:GetOrbitPlannerTime() == " + fmt::format("{:.17g}", map->mapTime)), "true");
}
