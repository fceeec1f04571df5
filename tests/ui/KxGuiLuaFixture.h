#pragma once
// The Lua class "KxGui" over a headless ImGui context: handlers written in Lua run inside ImGui
// frames whose draw lists are rendered but drawn by nothing, so tests look at the draw data.

#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "graphics/dummy/TextureDummy.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "ui/Lua.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class KxGuiLuaTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		FileSystem::gameDataFiles.AppendSource(&gameData);
		Lua::Init(nullptr);
		l = Lua::manager->GetLuaState();
		KxGui::Lua::Init();
		ImGui::CreateContext();
		ImGuiIO &io = ImGui::GetIO();
		io.IniFilename = nullptr;
		io.DisplaySize = ImVec2(800, 600);
		unsigned char *pixels;
		int w, h;
		io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
	}
	void TearDown() override
	{
		ImGui::DestroyContext();
		KxGui::Lua::Uninit();
		Lua::Uninit();
		FileSystem::gameDataFiles.RemoveSource(&gameData);
	}

	// Runs one frame whose handler is body (ui = the class); body runs inside the window "W"
	// at (0, 0), 400 × 300, without decorations, unless bare is set.
	void Frame(const std::string &body, bool bare = false)
	{
		const std::string inWindow = bare ? body : "ui.SetNextWindowPos(Vector2(0, 0), 'Always') ui.SetNextWindowSize(Vector2(400, 300), 'Always') "
												   "ui.Begin('W', {'NoDecoration', 'NoSavedSettings'}) " +
				body + "\n ui.End()";
		const std::string chunk = "local handlers = ... local ui = require('KxGui') "
								  "handlers.frame = function(dt) " +
			inWindow + " end";
		ASSERT_EQ(luaL_loadstring(l, chunk.c_str()), LUA_OK) << lua_tostring(l, -1);
		KxGui::GetHandlers().PushCopyToStack();
		ASSERT_EQ(lua_pcall(l, 1, 0, 0), LUA_OK) << lua_tostring(l, -1);
		ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
		ImGui::NewFrame();
		KxGui::RunHandler(1.0 / 60.0, "frame");
		ImGui::Render();
	}

	// A texture that draws nothing, made for the test and given to Lua as the global name (a
	// script's texture id names a live texture); the fixture holds it.
	Graphics::Texture *MakeTextureGlobal(const char *name)
	{
		textures.emplace_back(new Graphics::TextureDummy(Graphics::TextureDescriptor()));
		lua_pushlightuserdata(l, textures.back().Get());
		lua_setglobal(l, name);
		return textures.back().Get();
	}

	void RunLua(const std::string &chunk) { ASSERT_EQ(luaL_dostring(l, chunk.c_str()), LUA_OK) << lua_tostring(l, -1); }

	// tostring of a global.
	std::string Global(const char *name)
	{
		lua_getglobal(l, name);
		std::string text = luaL_tolstring(l, -1, nullptr);
		lua_pop(l, 2);
		return text;
	}

	double Number(const char *name)
	{
		lua_getglobal(l, name);
		const double v = lua_tonumber(l, -1);
		lua_pop(l, 1);
		return v;
	}

	// The rendered vertices of the draw lists of windows whose name starts with window.
	static std::vector<ImDrawVert> Vertices(const char *window = "W")
	{
		std::vector<ImDrawVert> out;
		const ImDrawData *data = ImGui::GetDrawData();
		for (int i = 0; i < data->CmdListsCount; ++i) {
			const ImDrawList *list = data->CmdLists[i];
			if (!list->_OwnerName || std::string(list->_OwnerName).rfind(window, 0) != 0)
				continue;
			out.insert(out.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
		}
		return out;
	}

	static std::vector<ImDrawVert> VerticesOf(ImU32 colour, const char *window = "W")
	{
		std::vector<ImDrawVert> out;
		for (const ImDrawVert &v : Vertices(window))
			if (v.col == colour)
				out.push_back(v);
		return out;
	}

	FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
	lua_State *l = nullptr;
	std::vector<RefCountedPtr<Graphics::Texture>> textures;
};
