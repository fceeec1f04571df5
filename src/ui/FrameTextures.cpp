#include "ui/FrameTextures.h"

#include "core/RefCounted.h"
#include "graphics/Texture.h"

#include <imgui_internal.h>
#include <lua.hpp>

#include <map>
#include <unordered_set>
#include <vector>

namespace KxGui {

	namespace {
		using Held = std::vector<RefCountedPtr<Graphics::Texture>>;

		// One list per ImGui context (tests and tools run several); the UI is drawn on the main
		// thread only.
		std::map<ImGuiContext *, Held> &HeldByContext()
		{
			static std::map<ImGuiContext *, Held> held;
			return held;
		}

		// A frame begins: the last one was rendered (and its buffers swapped) or dropped.
		void OnNewFrame(ImGuiContext *context, ImGuiContextHook *)
		{
			auto it = HeldByContext().find(context);
			if (it != HeldByContext().end()) Held().swap(it->second);
		}

		void OnShutdown(ImGuiContext *context, ImGuiContextHook *)
		{
			auto it = HeldByContext().find(context);
			if (it == HeldByContext().end()) return;
			Held dropped;
			dropped.swap(it->second);
			HeldByContext().erase(it);
		}

		Held *HeldForCurrentContext()
		{
			ImGuiContext *context = ImGui::GetCurrentContext();
			if (!context) return nullptr;
			auto [it, added] = HeldByContext().try_emplace(context);
			if (added) {
				ImGuiContextHook hook;
				hook.Type = ImGuiContextHookType_NewFramePre;
				hook.Callback = &OnNewFrame;
				ImGui::AddContextHook(context, &hook);
				ImGuiContextHook end;
				end.Type = ImGuiContextHookType_Shutdown;
				end.Callback = &OnShutdown;
				ImGui::AddContextHook(context, &end);
			}
			return &it->second;
		}

		ImTextureID Hold(RefCountedPtr<Graphics::Texture> texture)
		{
			Graphics::Texture *t = texture.Get();
			Held *held = HeldForCurrentContext();
			// Without a context nothing can draw it; the same texture drawn again in a row is held once.
			if (held && (held->empty() || held->back() != t)) held->push_back(std::move(texture));
			return static_cast<ImTextureID>(t);
		}
	} // namespace

	ImTextureID FrameTexture(Graphics::Texture *texture)
	{
		if (!texture) return nullptr;
		// Only a counted texture can be freed by a drop; holding one nobody counts would free it.
		if (!texture->TryIncRefCount()) return static_cast<ImTextureID>(texture);
		return Hold(RefCountedPtr<Graphics::Texture>::Adopt(texture));
	}

	size_t GetNumFrameTextures()
	{
		auto it = HeldByContext().find(ImGui::GetCurrentContext());
		return it == HeldByContext().end() ? 0 : it->second.size();
	}

	ImTextureID CheckScriptTextureValue(lua_State *l, void *id, const char *function)
	{
		if (!id) return nullptr;
		{
			RefCountedPtr<Graphics::Texture> texture = Graphics::Texture::FindLive(id);
			if (texture) return Hold(std::move(texture));
		}
		// While ids are plain pointers, a dead id whose address a new texture took names that one.
		luaL_error(l, "%s: the texture id %p names no live texture (its owner was freed)", function, id);
		return nullptr;
	}

	ImTextureID CheckScriptTexture(lua_State *l, int index, const char *function)
	{
		if (!lua_islightuserdata(l, index))
			luaL_argerror(l, index, lua_pushfstring(l, "texture (light user data) expected, got %s", luaL_typename(l, index)));
		return CheckScriptTextureValue(l, lua_touserdata(l, index), function);
	}

	FrameDrawCheck CheckFrameDraws(ImDrawData *data, ImTextureID fonts)
	{
		FrameDrawCheck check;
		std::unordered_set<ImTextureID> held;
		auto it = HeldByContext().find(ImGui::GetCurrentContext());
		if (it != HeldByContext().end())
			for (const RefCountedPtr<Graphics::Texture> &t : it->second)
				held.insert(static_cast<ImTextureID>(t.Get()));
		check.held = held.size();
		if (!data) return check;
		for (int n = 0; n < data->CmdListsCount; ++n) {
			for (ImDrawCmd &cmd : data->CmdLists[n]->CmdBuffer) {
				if (cmd.UserCallback || !cmd.TextureId || cmd.TextureId == fonts || held.count(cmd.TextureId)) continue;
				++check.unheld;
				if (Graphics::Texture::IsLive(cmd.TextureId)) continue;
				cmd.TextureId = nullptr;
				++check.dead;
			}
		}
		return check;
	}

} // namespace KxGui
