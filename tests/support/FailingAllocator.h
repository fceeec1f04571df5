#pragma once
// A Lua allocator for tests of what an error raised at an allocation leaves behind: installed in
// front of a state's own, it fails every allocation (a new block or a block grown) from the n-th
// after it is armed until it is disarmed. Lua retries a failed allocation once after an emergency
// collection, and that retry must fail too.

#include <lua.hpp>

#include <cstddef>

namespace TestSupport {

	struct FailingAllocator {
		lua_Alloc base = nullptr;
		void *baseData = nullptr;
		int left = -1; // -1: disarmed
		bool failed = false;

		static void *Alloc(void *ud, void *ptr, size_t osize, size_t nsize)
		{
			auto *a = static_cast<FailingAllocator *>(ud);
			const bool grows = nsize > 0 && (ptr == nullptr || nsize > osize);
			if (grows && a->left >= 0) {
				if (a->left == 0) {
					a->failed = true;
					return nullptr;
				}
				--a->left;
			}
			return a->base(a->baseData, ptr, osize, nsize);
		}

		// lua_pcall of what is on l's stack with the n-th allocation failing (0: the first) and the
		// collector stopped, so that the failure lands in the call rather than in a collection step.
		int PCallFailingAt(lua_State *l, int n, int nargs, int nresults)
		{
			lua_gc(l, LUA_GCSTOP, 0);
			failed = false;
			left = n;
			const int status = lua_pcall(l, nargs, nresults, 0);
			left = -1;
			lua_gc(l, LUA_GCRESTART, 0);
			return status;
		}
	};

} // namespace TestSupport
