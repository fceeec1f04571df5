#pragma once
// The Lua start-up's hooks (LuaModuleHooks), the player's view sources, the bodies' event queue
// and the sandbox's io.open are process-wide, filled once by a program's start-up. A test that
// installs them as the start-up does holds one of these: when they were empty before it, they are
// emptied again at its end, so the next test of the program finds the process as this one did (a
// test that builds its own Lua state without the game's modules would otherwise get them).
// Header-only: it is used by test programs that link the Lua and world libraries.

#include "core/Seam.h"
#include "lua/LuaInit.h"
#include "lua/LuaUtils.h"
#include "lua/bindings/LuaPlayer.h"
#include "world/Body.h"

#include <cstring>

namespace TestSupport {

	class ScopedLuaHooks {
	public:
		ScopedLuaHooks() :
			m_wereEmpty(!AnyHookFilled()),
			m_eventQueueWasEmpty(!Body::eventQueue.IsFilled())
		{
		}
		~ScopedLuaHooks()
		{
			if (m_wereEmpty) {
				LuaModuleHooks::Get().Clear();
				LuaPlayer::GetViews().Clear();
				kx_lua_set_io_open(nullptr, nullptr, nullptr);
			}
			if (m_eventQueueWasEmpty)
				Body::eventQueue.Clear();
		}
		ScopedLuaHooks(const ScopedLuaHooks &) = delete;
		ScopedLuaHooks &operator=(const ScopedLuaHooks &) = delete;

	private:
		static bool AnyHookFilled()
		{
			for (const SeamBase *seam : Seams::All())
				if (std::strncmp(seam->GetName(), "LuaModuleHooks.", 15) == 0 && seam->IsFilled())
					return true;
			return false;
		}

		bool m_wereEmpty;
		bool m_eventQueueWasEmpty;
	};

} // namespace TestSupport
