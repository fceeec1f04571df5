#include "game/LuaFormat.h"

#include "core/FormatString.h"
#include "game/LuaModuleTable.h"
#include "lang/Lang.h"
#include "lang/TextFormat.h"

#include <cmath>
#include <string>

namespace {

	int PushText(lua_State *l, const std::string &text)
	{
		lua_pushlstring(l, text.data(), text.size());
		return 1;
	}

	// Scripts can pass 0/0 or 1/0; the formatters convert to integers, where those are undefined.
	double CheckFinite(lua_State *l, const char *function)
	{
		const double value = luaL_checknumber(l, 1);
		if (!std::isfinite(value))
			luaL_error(l, "Format.%s: the number is not finite", function);
		return value;
	}

	int l_format_date(lua_State *l) { return PushText(l, FormatDate(CheckFinite(l, "Date"))); }
	int l_format_date_only(lua_State *l) { return PushText(l, FormatDateOnly(CheckFinite(l, "DateOnly"))); }
	int l_format_distance(lua_State *l) { return PushText(l, FormatDistance(2, CheckFinite(l, "Distance"))); }
	int l_format_duration(lua_State *l) { return PushText(l, FormatDuration(CheckFinite(l, "Duration"))); }

	int l_format_money(lua_State *l)
	{
		// Whole cents, cut toward zero, so 12.345 shows as 12.34.
		const double cents = std::trunc(CheckFinite(l, "Money") * 100.0);
		const bool showCents = lua_type(l, 2) == LUA_TBOOLEAN ? lua_toboolean(l, 2) != 0 : true;
		return PushText(l, FormatMoney(cents, showCents));
	}

	// The core token's pattern with one floating-point argument named name; a number that is not
	// finite is refused as by the other formatters rather than shown as "-nan g" or "inf t".
	int FormatToken(lua_State *l, const char *function, const char *pattern, const char *name)
	{
		const FormatArgT<double> value(name, CheckFinite(l, function));
		const FormatArg *args[] = { &value };
		return PushText(l, FormatString(pattern, 1, args));
	}

	int l_format_accel_g(lua_State *l) { return FormatToken(l, "AccelG", Lang::NUMBER_G, "acceleration"); }
	int l_format_mass_tonnes(lua_State *l) { return FormatToken(l, "MassTonnes", Lang::NUMBER_TONNES, "mass"); }

} // namespace

void LuaFormat::Register()
{
	static const luaL_Reg functions[] = {
		{ "Date", l_format_date },
		{ "DateOnly", l_format_date_only },
		{ "Distance", l_format_distance },
		{ "Money", l_format_money },
		{ "AccelG", l_format_accel_g },
		{ "MassTonnes", l_format_mass_tonnes },
		{ "Duration", l_format_duration },
		{ nullptr, nullptr },
	};
	LuaModuleTable::Publish("Format", functions);
}
