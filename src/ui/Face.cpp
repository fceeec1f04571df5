/*
 * Builds a character portrait from a descriptor and a seed and offers it to Lua as a texture. A
 * script's "New" call runs l_new, which turns the table into a descriptor; the constructor then
 * resolves the parts, paints them on a surface and makes the texture from it. FaceParts has to be
 * initialised beforehand, as otherwise no species is found and nothing is painted.
 */
#include "ui/Face.h"
#include "lua/LuaUtils.h"

#include "graphics/SDLSurfacePtr.h"
#include "graphics/TextureLoader.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector2.h"
#include "ui/ScriptServices.h"

#include <SDL_surface.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>

template <>
const char *LuaObject<KxGui::Face>::s_type = "KxGui.Modules.Face";

namespace KxGui {

	Face::Face(Graphics::Renderer *renderer, FaceParts::FaceDescriptor desc, uint32_t seed) :
		m_seed(seed ? seed : uint32_t(std::time(nullptr)))
	{
		// 24 bits per pixel with red in the lowest byte and no alpha mask, so the portrait is
		// opaque.
		SDLSurfacePtr surface = SDLSurfacePtr::WrapNew(SDL_CreateRGBSurface(0, FaceParts::kFaceWidth, FaceParts::kFaceHeight,
			24, 0xFF, 0xFF00, 0xFF0000, 0));
		// Replaces the fields of desc with the indices chosen. They are stored before the surface
		// is tested, so a face without a texture still reports them.
		FaceParts::PickFaceParts(desc, m_seed);
		m_descriptor = desc;
		if (!surface)
			return;
		FaceParts::BuildFaceImage(surface.Get(), desc);
		Graphics::TextureLoader loader(surface, Graphics::LINEAR_CLAMP, true, true, true, true, true);
		m_texture.Reset(loader.GetOrCreateTexture(renderer, "face"));
	}

	vector2d Face::GetTextureSize() const
	{
		// A face whose surface could not be created has no texture and reports 0 by 0.
		if (!m_texture)
			return vector2d(0.0, 0.0);
		const Graphics::TextureDescriptor &d = m_texture->GetDescriptor();
		return vector2d(double(d.texSize.x), double(d.texSize.y));
	}

	namespace {
		// The descriptor keys in descriptor order.
		const char *const s_featureKeys[] = {
			"FEATURE_SPECIES",
			"FEATURE_RACE",
			"FEATURE_GENDER",
			"FEATURE_HEAD",
			"FEATURE_EYES",
			"FEATURE_NOSE",
			"FEATURE_MOUTH",
			"FEATURE_HAIRSTYLE",
			"FEATURE_ACCESSORIES",
			"FEATURE_CLOTHES",
			"FEATURE_ARMOUR",
		};

		int l_new(lua_State *l)
		{
			FaceParts::FaceDescriptor desc;
			int32_t *fields[] = { &desc.species, &desc.race, &desc.gender, &desc.head, &desc.eyes, &desc.nose,
				&desc.mouth, &desc.hairstyle, &desc.accessories, &desc.clothes, &desc.armour };
			static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(s_featureKeys) / sizeof(s_featureKeys[0]));
			if (lua_gettop(l) >= 1 && !lua_isnil(l, 1)) {
				luaL_checktype(l, 1, LUA_TTABLE);
				for (size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
					lua_getfield(l, 1, s_featureKeys[i]);
					if (!lua_isnil(l, -1)) {
						const lua_Number n = lua_tonumber(l, -1);
						// lua_tonumber also converts the string "3", hence the separate type test.
						// 2.5 and NaN fail the floor comparison; -7 is stored as -1 and 1e12 as
						// INT32_MAX.
						const bool isInteger = lua_type(l, -1) == LUA_TNUMBER && n == std::floor(n);
						if (!isInteger)
							return luaL_argerror(l, 1, lua_pushfstring(l, "%s: integer expected, got %s", s_featureKeys[i], luaL_typename(l, -1)));
						// Anything below 0 is unset; a value past 32 bits could not be an index.
						*fields[i] = n < 0 ? -1 : int32_t(std::min<lua_Number>(n, INT32_MAX));
					}
					lua_pop(l, 1);
				}
			}
			uint32_t seed = 0;
			if (!lua_isnoneornil(l, 2)) {
				const lua_Integer s = kx_lua_check_int32(l, 2);
				luaL_argcheck(l, s >= 0 && s <= lua_Integer(UINT32_MAX), 2, "seed out of range (0 to 4294967295)");
				seed = uint32_t(s);
			}
			Graphics::Renderer *renderer = GetScriptServices().renderer;
			if (!renderer)
				return luaL_error(l, "KxGui.Modules.Face.New: the program has no renderer");
			// Built only after the checks above, since a Lua error leaves the function at once and
			// would leak a Face made earlier.
			LuaObject<Face>::PushToLua(new Face(renderer, desc, seed));
			return 1;
		}

		int l_attr_texture_id(lua_State *l)
		{
			// Light userdata is a bare pointer that keeps nothing alive, so a script should hold
			// the Face while it uses the id.
			lua_pushlightuserdata(l, LuaObject<Face>::CheckFromLua(1)->GetTexture());
			return 1;
		}

		int l_attr_texture_size(lua_State *l)
		{
			LuaVector2::PushToLua(l, LuaObject<Face>::CheckFromLua(1)->GetTextureSize());
			return 1;
		}
	} // namespace

	void Face::RegisterLuaClass()
	{
		static const luaL_Reg methods[] = {
			{ "New", l_new },
			{ nullptr, nullptr },
		};
		static const luaL_Reg attrs[] = {
			{ "textureId", l_attr_texture_id },
			{ "textureSize", l_attr_texture_size },
			{ nullptr, nullptr },
		};
		LuaObjectBase::CreateClass(LuaObject<Face>::s_type, nullptr, methods, attrs, nullptr);
	}

} // namespace KxGui
