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

	// Scripts can pass 0/0 or 1/0, and a far ship's distance overflows to infinity: such a number
	// shows as the core language's word for a value that cannot be known, the same in every
	// function, and never reaches the formatters, whose integer conversions it would make
	// undefined. A formatter never fails: the HUD and the menus draw these texts every frame.
	const char *NotFiniteText() { return Lang::UNKNOWN; }

	// The functions that format one number: the number's text, or the word for one not finite.
	template <typename Formatter>
	int FormatNumber(lua_State *l, Formatter format)
	{
		const double value = luaL_checknumber(l, 1);
		if (!std::isfinite(value))
			return PushText(l, NotFiniteText());
		return PushText(l, format(value));
	}

	int l_format_date(lua_State *l)
	{
		return FormatNumber(l, [](double t) { return FormatDate(t); });
	}
	int l_format_date_only(lua_State *l)
	{
		return FormatNumber(l, [](double t) { return FormatDateOnly(t); });
	}
	int l_format_distance(lua_State *l)
	{
		return FormatNumber(l, [](double d) { return FormatDistance(2, d); });
	}
	int l_format_duration(lua_State *l)
	{
		return FormatNumber(l, [](double s) { return FormatDuration(s); });
	}

	int l_format_money(lua_State *l)
	{
		const bool showCents = lua_type(l, 2) == LUA_TBOOLEAN ? lua_toboolean(l, 2) != 0 : true;
		return FormatNumber(l, [showCents](double amount) {
			// Whole cents, cut toward zero, so 12.345 shows as 12.34. Past about 1.8e306 units the
			// cents overflow to infinity: such an amount has no text in cents.
			const double cents = std::trunc(amount * 100.0);
			return std::isfinite(cents) ? FormatMoney(cents, showCents) : std::string(NotFiniteText());
		});
	}

	// The core token's pattern with one floating-point argument named name.
	int FormatToken(lua_State *l, const char *pattern, const char *name)
	{
		return FormatNumber(l, [pattern, name](double number) {
			const FormatArgT<double> value(name, number);
			const FormatArg *args[] = { &value };
			return FormatString(pattern, 1, args);
		});
	}

	int l_format_accel_g(lua_State *l) { return FormatToken(l, Lang::NUMBER_G, "acceleration"); }
	int l_format_mass_tonnes(lua_State *l) { return FormatToken(l, Lang::NUMBER_TONNES, "mass"); }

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
