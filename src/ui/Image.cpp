/*
 * Wraps a cached texture for Lua: New builds an Image with the renderer from the script services,
 * and the attributes read the texture and its descriptor back. RegisterLuaClass ties these
 * functions to the class name in s_type.
 */
#include "ui/Image.h"

#include "graphics/TextureLoader.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector2.h"
#include "ui/ScriptServices.h"

template <>
const char *LuaObject<KxGui::Image>::s_type = "KxGui.Modules.Image";

namespace KxGui {

	Image::Image(Graphics::Renderer *renderer, const std::string &filename)
	{
		Graphics::TextureLoader loader(filename, Graphics::LINEAR_CLAMP, false, true, true, false, false, Graphics::TEXTURE_2D, 1);
		m_texture.Reset(loader.GetOrCreateTexture(renderer, "ui"));
	}

	vector2d Image::GetSize() const
	{
		// Without a texture the size, like the texture coordinate below, is zero rather than a
		// null access.
		if (!m_texture)
			return vector2d(0.0, 0.0);
		const Graphics::TextureDescriptor &d = m_texture->GetDescriptor();
		// texSize is the used fraction of the texture: a dataSize of 128 with a texSize of 0.78125
		// gives 100 pixels.
		return vector2d(double(d.dataSize.x * d.texSize.x), double(d.dataSize.y * d.texSize.y));
	}

	vector2d Image::GetUv() const
	{
		if (!m_texture)
			return vector2d(0.0, 0.0);
		const Graphics::TextureDescriptor &d = m_texture->GetDescriptor();
		return vector2d(double(d.texSize.x), double(d.texSize.y));
	}

	namespace {
		int l_new(lua_State *l)
		{
			const std::string filename = luaL_checkstring(l, 1);
			Graphics::Renderer *renderer = GetScriptServices().renderer;
			if (!renderer)
				return luaL_error(l, "KxGui.Modules.Image.New: the program has no renderer");
			LuaObject<Image>::PushToLua(new Image(renderer, filename));
			return 1;
		}

		int l_attr_id(lua_State *l)
		{
			// A light userdata carries no reference, so the id stays good only while this image or
			// another holder keeps the texture.
			lua_pushlightuserdata(l, LuaObject<Image>::CheckFromLua(1)->GetTexture());
			return 1;
		}

		int l_attr_size(lua_State *l)
		{
			LuaVector2::PushToLua(l, LuaObject<Image>::CheckFromLua(1)->GetSize());
			return 1;
		}

		int l_attr_uv(lua_State *l)
		{
			LuaVector2::PushToLua(l, LuaObject<Image>::CheckFromLua(1)->GetUv());
			return 1;
		}
	} // namespace

	void Image::RegisterLuaClass()
	{
		static const luaL_Reg methods[] = {
			{ "New", l_new },
			{ nullptr, nullptr },
		};
		static const luaL_Reg attrs[] = {
			{ "id", l_attr_id },
			{ "size", l_attr_size },
			{ "uv", l_attr_uv },
			{ nullptr, nullptr },
		};
		LuaObjectBase::CreateClass(LuaObject<Image>::s_type, nullptr, methods, attrs, nullptr);
	}

} // namespace KxGui
