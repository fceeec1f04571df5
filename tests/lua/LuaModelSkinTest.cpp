/*
 * Checks the ModelSkin class as scripts see it: its chained setters, its errors, its random
 * colours and its passage through a saved game. The chunks keep their skins in Lua globals, and
 * Global fetches the C++ object behind one so that its state can be compared directly. The fixture
 * owns the LuaManager and makes it the global Lua::manager for the length of a test.
 */
#include "support/LuaTestState.h"

#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "lua/LuaColor.h"
#include "lua/LuaManager.h"
#include "lua/LuaModelSkin.h"
#include "lua/LuaRandom.h"
#include "lua/LuaSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using SceneGraph::ModelSkin;

namespace {

	class LuaModelSkin : public ::testing::Test {
	protected:
		void SetUp() override
		{
			// Set before the registrations, since RegisterClass and LuaSerializer::Register are
			// given no state of their own.
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaColor::Register(l);
			LuaObject<Random>::RegisterClass();
			LuaObject<ModelSkin>::RegisterClass();
			LuaSerializer::Register();
			// Scripts reach classes through the core imports.
			ASSERT_EQ(Eval("SceneGraph = package.core.SceneGraph Rand = package.core.Rand return type(SceneGraph.ModelSkin)"), "table");
		}
		void TearDown() override { Lua::manager = nullptr; }

		std::string Eval(const std::string &chunk) { return LuaEval(l, chunk); }

		// The skin held by the global of that name.
		const ModelSkin *Global(const char *name)
		{
			// The pointer is used after the pop, which relies on the global still holding the
			// skin; don't keep it across a chunk that assigns the global anew.
			lua_getglobal(l, name);
			const ModelSkin *skin = LuaObject<ModelSkin>::GetFromLua(-1);
			lua_pop(l, 1);
			return skin;
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
	};

} // namespace

TEST_F(LuaModelSkin, MethodsChangeTheirOwnCopyAndChain)
{
	// Each of the six calls must return s itself and not a copy, which rawequal tells apart.
	ASSERT_EQ(Eval("Skin = SceneGraph.ModelSkin "
				   "s = Skin.New() other = Skin.New() "
				   "local r = { s:SetDecal('stripe'), s:SetDecal('star', 3), s:SetDecal('gone', 2), s:ClearDecal(2), "
				   "  s:SetColors({ trim = Color(0, 0, 255) }), s:SetLabel('KX-42') } "
				   "for _, v in ipairs(r) do if not rawequal(v, s) then return 'not chained' end end "
				   "return #r"),
		"6");
	const ModelSkin *s = Global("s");
	ASSERT_TRUE(s);
	EXPECT_EQ(s->GetDecal(0), "stripe");
	EXPECT_EQ(s->GetDecal(1), "");
	// Slot 2 was set to 'gone' and then cleared, while slots 0 and 3 keep theirs.
	EXPECT_EQ(s->GetDecal(2), "");
	EXPECT_EQ(s->GetDecal(3), "star");
	EXPECT_EQ(s->GetLabel(), "KX-42");
	ASSERT_EQ(s->GetColors().size(), 3u);
	EXPECT_EQ(s->GetColors()[0], Color(0, 0, 0, 255)); // only the trim was given
	EXPECT_EQ(s->GetColors()[2], Color(0, 0, 255, 255));

	// The other skin is a copy of its own, untouched.
	const ModelSkin *other = Global("other");
	ASSERT_TRUE(other && other != s);
	EXPECT_EQ(other->GetDecal(0), "");
	EXPECT_EQ(other->GetLabel(), "");

	// Lua counts the colours from 1, so the trim, at index 2 in C++, is c[3].
	EXPECT_EQ(Eval("local c = s:GetColors() return #c, c[3].b, c[1].b"), "3 255 0");
	EXPECT_EQ(Eval("s:ClearDecals() return s"), Eval("return s"));
	EXPECT_EQ(Global("s")->GetDecal(0), "");
	EXPECT_EQ(Global("s")->GetDecal(3), "");
}

TEST_F(LuaModelSkin, MisuseIsALuaError)
{
	ASSERT_EQ(Eval("s = SceneGraph.ModelSkin.New() return 1"), "1");
	// The decal slots run from 0 to 3, so 4, -1 and 7 are out of range. The last chunk passes a
	// plain table where the skin belongs.
	const char *const chunks[] = {
		"s:SetDecal('x', 4)",
		"s:SetDecal('x', -1)",
		"s:ClearDecal(7)",
		"s:SetColors()",
		"s:SetColors({ primary = 'red' })",
		"s:SetLabel({})",
		"s:SetRandomColors({})",
		"SceneGraph.ModelSkin.SetLabel({}, 'x')",
	};
	for (const char *chunk : chunks)
		EXPECT_EQ(Eval(chunk).rfind("error: ", 0), 0u) << chunk;
	// The refused calls must not have changed the label.
	EXPECT_EQ(Global("s")->GetLabel(), "");
}

TEST_F(LuaModelSkin, RandomColoursFollowTheGenerator)
{
	ASSERT_EQ(Eval("a = SceneGraph.ModelSkin.New():SetRandomColors(Rand.New(77)) "
				   "b = SceneGraph.ModelSkin.New():SetRandomColors(Rand.New(77)) return 1"),
		"1");
	// The expected colours come from the same seed, 77, used on the C++ side, so none need to be
	// written down here.
	ModelSkin expected;
	Random rand(77u);
	expected.SetRandomColors(rand);
	for (const char *name : { "a", "b" }) {
		ASSERT_TRUE(Global(name));
		EXPECT_EQ(Global(name)->GetColors(), expected.GetColors()) << name;
	}
	// If SetRandomColors did nothing, the comparisons above would still hold; this rules that out.
	EXPECT_NE(expected.GetColors(), ModelSkin().GetColors());
}

TEST_F(LuaModelSkin, SkinsHeldByScriptsAreSavedAndLoaded)
{
	ASSERT_EQ(Eval("local s = SceneGraph.ModelSkin.New():SetDecal('stripe', 1):SetLabel('KX-7')"
				   ":SetColors({ primary = Color(255, 0, 0), secondary = Color(0, 255, 0) }) "
				   "Serializer = require 'Serializer' "
				   "Serializer:Register('fleet', function() return { skin = s } end, function(d) loaded = d end) return 1"),
		"1");
	LuaSerializer serializer;
	Json root = Json::object();
	serializer.InitTableRefs();
	serializer.ToJson(root);
	serializer.UninitTableRefs();
	// Goes through text, so that only what JSON can carry reaches the load.
	root = Json::parse(root.dump());
	const std::string text = root.dump();
	EXPECT_NE(text.find("\"model_skin\""), std::string::npos) << text;

	serializer.InitTableRefs();
	serializer.FromJson(root);
	serializer.UninitTableRefs();
	// Global looks up plain global names, so the field is given one of its own.
	ASSERT_EQ(Eval("loaded_skin = loaded.skin return 1"), "1");
	const ModelSkin *s = Global("loaded_skin");
	ASSERT_TRUE(s);
	EXPECT_EQ(s->GetDecal(1), "stripe");
	EXPECT_EQ(s->GetLabel(), "KX-7");
	EXPECT_EQ(s->GetColors()[0], Color(255, 0, 0, 255));
	EXPECT_EQ(s->GetColors()[1], Color(0, 255, 0, 255));

	// A damaged skin in a saved game is a corrupt saved game, not a crash.
	Json bad = { { "cpp_class", "SceneGraph.ModelSkin" }, { "inner", { { "model_skin", { { "colors", Json::array({ 1 }) } } } } } };
	// The colours here are a list with the single number 1, which is no colour.
	EXPECT_THROW(LuaObjectBase::DeserializeFromJson(l, bad), SavedGameCorruptException);
}
