/*
 * Switches views through Kx::SetView and checks, after each switch, the current view, the order of
 * the activation hooks and the queued event. Two more tests cover how DrawUI finds its Lua handler
 * by view name, and how SetViewByName refuses while no game runs. The views are locals, so each
 * test that sets one ends with SetView(nullptr).
 */
#include "GameShellFixture.h"

#include "views/View.h"

namespace {

	// Records its activations into a shared log.
	class TracingView : public View {
	public:
		TracingView(const std::string &name, std::vector<std::string> &log) :
			View(name), m_log(log) {}

	protected:
		void OnActivate() override { m_log.push_back("+" + GetName()); }
		void OnDeactivate() override { m_log.push_back("-" + GetName()); }

	private:
		// Both views write to the one log, so it shows the order between them; it must outlive
		// them.
		std::vector<std::string> &m_log;
	};

} // namespace

TEST_F(GameShell, ViewSwitchDeactivatesActivatesAndQueuesTheNames)
{
	std::vector<std::string> log;
	TracingView world("WorldView", log), sector("SectorView", log);
	struct Case {
		View *to;
		std::vector<std::string> calls;
		std::string event;
	};
	// The order matters: each case starts from the view the one before it left, whose name is the
	// event's second argument.
	const Case cases[] = {
		{ &world, { "+WorldView" }, "onViewChanged(WorldView,)" },
		{ &sector, { "-WorldView", "+SectorView" }, "onViewChanged(SectorView,WorldView)" },
		// The same view again: not counted, it goes through both steps and is announced again.
		{ &sector, { "-SectorView", "+SectorView" }, "onViewChanged(SectorView,SectorView)" },
		{ nullptr, { "-SectorView" }, "onViewChanged(,SectorView)" },
		{ nullptr, {}, "onViewChanged(,)" },
	};
	for (const Case &c : cases) {
		log.clear();
		Kx::SetView(c.to);
		EXPECT_EQ(Kx::currentView, c.to);
		EXPECT_EQ(log, c.calls) << c.event;
		EXPECT_EQ(TakeEvents(), std::vector<std::string> { c.event });
	}
}

TEST_F(GameShell, ViewDrawUIRunsTheHandlerOfItsNameWithTheFrameTime)
{
	ASSERT_EQ(Run("seen = nil"), "");
	KxGui::GetHandlers().PushCopyToStack();
	lua_pushcfunction(l, [](lua_State *s) -> int {
		lua_pushvalue(s, 1);
		lua_setglobal(s, "seen");
		return 0;
	});
	// The function is on top and the handler table below it; setfield pops the function, leaving
	// one pop.
	lua_setfield(l, -2, "StationView");
	lua_pop(l, 1);

	// 0.25 is exact as a float and as a double, so the comparison below can be exact.
	GameContext::Get().frameTime = 0.25f;
	View station("StationView"), info("InfoView");
	info.DrawUI(); // no handler of that name: nothing runs, nothing fails
	lua_getglobal(l, "seen");
	EXPECT_TRUE(lua_isnil(l, -1));
	lua_pop(l, 1);
	station.DrawUI();
	lua_getglobal(l, "seen");
	EXPECT_DOUBLE_EQ(lua_tonumber(l, -1), 0.25);
	lua_pop(l, 1);
	GameContext::Get().frameTime = 0.0f;
}

TEST_F(GameShell, SetViewByNameNeedsAGameAndAKnownName)
{
	View world("WorldView");
	Kx::SetView(&world);
	// Drops the event of the switch above, so that the check below sees only what the refused call
	// queued.
	TakeEvents();
	// No game runs: every name is refused and nothing changes.
	EXPECT_FALSE(Kx::SetViewByName("SectorView"));
	EXPECT_EQ(Kx::currentView, &world);
	EXPECT_TRUE(TakeEvents().empty());
	Kx::SetView(nullptr);
}
