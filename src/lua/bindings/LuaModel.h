#pragma once
// The Lua class "SceneGraph.Model": a body's model as scripts see it (name, patterns counted from
// 1, debug drawing). The engine owns the model; the script object dies with it.

#include "lua/LuaObject.h"
#include "scenegraph/Model.h"

template <>
const char *LuaObject<SceneGraph::Model>::s_type;

namespace LuaModel {
	void Register();
} // namespace LuaModel
