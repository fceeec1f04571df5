#pragma once
// Script code where the engine does not expect it: Lua runs finalisers ("__gc") in the collection
// steps that its allocations take, so inside any binding that pushes a new string, table or
// object. The chunk below defines, in the state's globals (or a console's environment):
//
//   FinaliserRun(k, call, action): calls call() once, with action() run by a finaliser at the
//     k-th collection step the call takes (k = 1, 2, ...). The collector is set to take a step at
//     every allocation and to finish a whole cycle in each step (no pause, a step's work beyond
//     any heap), and a chain of tables with finalisers is let go one table a step, so each step
//     runs one finaliser. Entering a C function is a step too. Returns "during" when the action
//     ran while call() ran, "before" when it ran before call() began (entering pcall), "none"
//     when the call took fewer than k steps; then what pcall(call) returned (its first eight
//     results, less trailing nils). Steps after call() returned run nothing; an error of the
//     action is raised after the call.
//   FinaliserSteps(first, last, call, action): the same with action() run at each of the steps
//     first to last; "during" when it ran at one of them while call() ran.
//   Spray(): allocates strings of every size up to 4 KB and keeps them (in "sprayed"), so that
//     memory freed a moment before is handed out again, full of text: a read through a stale
//     pointer then reads text rather than what used to be there, and fails in a release build.
//
// A test sweeps k from 1 until the action no longer runs: each step of the call is met once,
// whatever steps the code takes, now or after a change.

#include "support/LuaTestState.h"

#include <gtest/gtest.h>

#include <string>

namespace TestSupport {

	inline const char *const kFinaliserRunLua = R"lua(
function FinaliserSteps(first, last, call, action)
	local count, started, done, ran, actionError = 0, false, false, 'none', nil
	local pool = {}
	local mt = {}
	mt.__gc = function()
		if done then return end
		count = count + 1
		pool[count + 1] = nil -- unreachable from now: the next step finalises it
		if count > first and count <= last + 1 then
			if started then
				ran = 'during'
			elseif ran == 'none' then
				ran = 'before'
			end
			local ok, err = pcall(action)
			if not ok and not actionError then actionError = tostring(err) end
		end
		-- The collector takes no step while a finaliser runs, and leaves itself some credit
		-- (a share of the heap) when asked to: a last allocation beyond that runs it up, so that
		-- the call's next allocation is a step again.
		local _ = string.rep(' ', math.max(65536, math.floor(collectgarbage('count') * 1024 / 16)))
	end
	-- Made before the steps are counted. The results are taken into locals (calling a function
	-- or making a table would be a step) and done is set at once: a step after call() returned
	-- runs nothing.
	local function run()
		started = true
		local r1, r2, r3, r4, r5, r6, r7, r8 = call()
		done = true
		return r1, r2, r3, r4, r5, r6, r7, r8
	end
	-- Garbage made before goes first, with its finalisers: in a step, the finalisers of what was
	-- made later run before these (whose last allocation must come last).
	collectgarbage()
	collectgarbage()
	collectgarbage('stop')
	for i = 1, last + 1 do pool[i] = setmetatable({}, mt) end
	pool[1] = nil
	local pause = collectgarbage('setpause', 0)
	local stepmul = collectgarbage('setstepmul', 1000000000)
	collectgarbage('restart')
	collectgarbage() -- finalises the first: the count is 1 when the call begins
	local ok, r1, r2, r3, r4, r5, r6, r7, r8 = pcall(run)
	done = true
	collectgarbage('setpause', pause)
	collectgarbage('setstepmul', stepmul)
	if actionError then error('the finaliser\'s action failed: ' .. actionError) end
	local results = { r1, r2, r3, r4, r5, r6, r7, r8 }
	local n = 8
	while n > 0 and results[n] == nil do n = n - 1 end
	return ran, ok, table.unpack(results, 1, n)
end

function FinaliserRun(k, call, action)
	return FinaliserSteps(k, k, call, action)
end

function Spray()
	sprayed = {}
	for n = 1, 4096, 8 do sprayed[#sprayed + 1] = string.rep('x', n) end
end
)lua";

	// Defines the functions above in the state's globals.
	inline void DefineFinaliserRun(lua_State *l)
	{
		ASSERT_EQ(LuaEval(l, kFinaliserRunLua), "");
	}

} // namespace TestSupport
