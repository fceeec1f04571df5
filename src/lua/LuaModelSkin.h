#pragma once
// The Lua class "SceneGraph.ModelSkin": each script object holds its own copy of a model skin
// (colours, decals, label), which the model spinner and other engine callers apply to models.
// Skins held by scripts are saved with the script's data through the class's serializer pair.

#include "lua/LuaObject.h"
#include "scenegraph/ModelSkin.h"

template <>
const char *LuaObject<SceneGraph::ModelSkin>::s_type;
template <>
void LuaObject<SceneGraph::ModelSkin>::RegisterClass();
