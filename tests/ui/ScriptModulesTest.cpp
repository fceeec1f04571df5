// The script objects of the UI layer as scripts see them, over a headless ImGui context: the
// radar widget, the model spinner (without a renderer) and the argument checks of images and faces.

#include "KxGuiLuaFixture.h"

#include "graphics/dummy/RendererDummy.h"
#include "lua/LuaObjectBase.h"
#include "scenegraph/Model.h"
#include "ui/ModelSpinner.h"
#include "ui/ScriptServices.h"

#include <string>

namespace {

	// Runs short Lua chunks against the KxGui modules and checks either the error text they end
	// with or the globals they leave behind. Run compiles and calls a chunk in the fixture's Lua
	// state; Frame does the same inside an ImGui window, which the drawing methods are tested in.
	// Objects stored in globals, such as radar or spin, carry over from one chunk to the next
	// within a test, so the order of the calls matters.
	class ScriptModules : public KxGuiLuaTest {
	protected:
		void SetUp() override
		{
			KxGuiLuaTest::SetUp();
			// A fixed step, so that the time a frame sees does not depend on the machine's speed.
			// It comes after the base SetUp because GetIO needs a current ImGui context.
			ImGui::GetIO().DeltaTime = 0.25f;
		}

		// Runs chunk with M = the modules table; returns "ok" or the error text.
		std::string Run(const std::string &chunk)
		{
			// M is local and ends with the chunk; names the chunk assigns without "local" become
			// globals, which Global reads afterwards.
			const std::string code = "local M = require('KxGui').Modules " + chunk;
			// A failed load and a failed call each leave one message on the stack. It is copied
			// before the pop, since Lua may free the string once it is off the stack.
			if (luaL_loadstring(l, code.c_str()) != LUA_OK || lua_pcall(l, 0, 0, 0) != LUA_OK) {
				std::string e = lua_tostring(l, -1);
				lua_pop(l, 1);
				return e;
			}
			return "ok";
		}

		// One ImGui frame with a window around chunk.
		std::string Frame(const std::string &chunk)
		{
			ImGui::NewFrame();
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(400, 400));
			ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoTitleBar);
			// Lua errors come back as text, so End and Render still run after a failing chunk and
			// the next frame starts balanced.
			std::string result = Run(chunk);
			ImGui::End();
			ImGui::Render();
			return result;
		}
	};

	bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(ScriptModules, RadarAttributesAndMisuse)
{
	ASSERT_EQ(Run("radar = M.RadarWidget() radar.size = Vector2(200, 150) radar.zoom = 4000 "
				  "radar.minZoom = 1000 radar.maxZoom = 1e6 "
				  "r = radar.radius s = radar.size z = radar.zoom"),
		"ok");
	EXPECT_EQ(Global("r"), "Vector2(98, 48)");
	EXPECT_EQ(Global("s"), "Vector2(200, 150)");
	EXPECT_EQ(Global("z"), "4000");
	ASSERT_EQ(Frame("radar:Draw() c = radar.center"), "ok");
	EXPECT_NE(Global("c"), "Vector2(0, 0)");

	// (Writing a read-only attribute is a fatal error of the Lua core's member assignment.)
	EXPECT_TRUE(Contains(Run("local s = M.ModelSpinner() radar.Draw(s)"), "can not be used as type KxGui.Modules.RadarWidget"));
}

TEST_F(ScriptModules, SpinnerWithoutRendererAndItsArguments)
{
	ASSERT_EQ(Run("spin = M.ModelSpinner(1, 2, 3) size0 = spin.size on = spin.spinning "
				  "spin.spinning = false off = spin.spinning spin:setSize(Vector2(64, 48)) size1 = spin.size "
				  "tag = spin:getTagPos('nothing')"),
		"ok");
	EXPECT_EQ(Global("size0"), "Vector2(0, 0)");
	EXPECT_EQ(Global("on"), "true");
	EXPECT_EQ(Global("off"), "false");
	EXPECT_EQ(Global("size1"), "Vector2(64, 48)");
	// Asking for a tag with no model set gives the zero vector, not an error.
	EXPECT_EQ(Global("tag"), "Vector2(0, 0)");

	EXPECT_TRUE(Contains(Run("spin:setSize()"), "Invalid number of arguments for function KxGui.Modules.ModelSpinner.setSize"));
	EXPECT_TRUE(Contains(Run("spin:setModel()"), "Invalid number of arguments for function KxGui.Modules.ModelSpinner.setModel"));
	// Called with a dot, the first argument takes the place of self, so a radar reaches a spinner
	// method.
	EXPECT_TRUE(Contains(Run("spin.setSize(M.RadarWidget(), Vector2(1, 1))"), "can not be used as type KxGui.Modules.ModelSpinner"));
	// The skin argument is checked before the model is looked up: the next call, without a skin,
	// fails on the lookup instead.
	EXPECT_TRUE(Contains(Run("spin:setModel('kestrel', 42)"), "userdata expected, got number"));
	EXPECT_TRUE(Contains(Run("spin:setModel('kestrel')"), "the program has no models"));
	EXPECT_TRUE(Contains(Frame("spin:draw()"), "the program has no renderer"));
}

TEST_F(ScriptModules, SpinnerAppliesItsSkinArgument)
{
	// Declared before the model that is given its address, so it is destroyed after it.
	Graphics::RendererDummy renderer;
	SceneGraph::Model plain(&renderer, "plain"); // no pattern materials: no colour map of its own
	KxGui::GetScriptServices().findModel.Fill("ScriptModulesTest", [&](const std::string &) { return &plain; });
	// Gives null both when the global is no spinner and when the spinner has no model. The pointer
	// outlives the pop because the global still refers to the object.
	auto spinnerModel = [&](const char *global) {
		lua_getglobal(l, global);
		auto *spinner = dynamic_cast<KxGui::ModelSpinner *>(LuaObjectBase::GetFromLua(-1, "KxGui.Modules.ModelSpinner"));
		lua_pop(l, 1);
		return spinner ? spinner->GetModel() : nullptr;
	};
	ASSERT_EQ(Run("bare = M.ModelSpinner() bare:setModel('plain') "
				  "skinned = M.ModelSpinner() "
				  "skinned:setModel('plain', require('SceneGraph.ModelSkin').New():SetColors({ primary = Color(255, 0, 0) }))"),
		"ok");
	ASSERT_TRUE(spinnerModel("bare") && spinnerModel("skinned"));
	EXPECT_EQ(spinnerModel("bare")->GetColorMapTexture(), nullptr);
	// The finder returned the same plain model for both names, yet only this spinner has a colour
	// map, so the skin did not change a model shared with the bare one.
	EXPECT_NE(spinnerModel("skinned")->GetColorMapTexture(), nullptr); // the skin's colours were applied
	EXPECT_TRUE(Contains(Run("skinned:setModel('plain', M.RadarWidget())"), "SceneGraph.ModelSkin"));
	// The finder points to a local of this test and must not be called after it.
	KxGui::GetScriptServices().findModel.Clear();
}

TEST_F(ScriptModules, ImageAndFaceCheckTheirArguments)
{
	EXPECT_TRUE(Contains(Run("M.Image.New()"), "string expected"));
	EXPECT_TRUE(Contains(Run("M.Face.New({FEATURE_HEAD = 'round'})"), "FEATURE_HEAD: integer expected, got string"));
	// Being a number is not enough: 1.5 has no integer value.
	EXPECT_TRUE(Contains(Run("M.Face.New({FEATURE_HEAD = 1.5})"), "FEATURE_HEAD: integer expected"));
	EXPECT_TRUE(Contains(Run("M.Face.New({}, 'x')"), "number expected"));
	// -1 passes the type check and fails on its range.
	EXPECT_TRUE(Contains(Run("M.Face.New({}, -1)"), "seed out of range"));
	EXPECT_TRUE(Contains(Run("M.Face.New(7)"), "table expected"));
	// Well-formed, but this program made no renderer.
	EXPECT_TRUE(Contains(Run("M.Face.New({FEATURE_SPECIES = 0}, 12)"), "the program has no renderer"));
	EXPECT_TRUE(Contains(Run("M.Image.New('icons/x.png')"), "the program has no renderer"));
}
