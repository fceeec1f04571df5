// A star system written as a script for the custom-system builder.

#include "core/EnumNameTable.h"
#include "filesystem/AtomicFileWriter.h"
#include "galaxy/StarSystem.h"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <set>

namespace {
	// A Lua string literal that reads back as exactly these bytes.
	std::string Quote(const std::string &text)
	{
		// Control bytes become three-digit decimal escapes, so a newline is \010 and a digit that
		// follows it cannot be read as part of the escape. Bytes from 128 up pass unchanged, which
		// keeps UTF-8 names intact.
		std::string out = "\"";
		for (unsigned char c : text) {
			if (c == '"' || c == '\\')
				out += { '\\', char(c) };
			else if (c < 32 || c == 127)
				out += fmt::format("\\{:03d}", int(c));
			else
				out += char(c);
		}
		return out + "\"";
	}

	// f(n, 10000): the value to four decimals, halves away from zero.
	std::string F(double value)
	{
		// 1.5 becomes f(15000,10000). The scaled number has to fit 32 bits, which limits the value
		// to about 214748 either way.
		return fmt::format("f({},10000)", int32_t(std::lround(value * 10000.0)));
	}
	std::string Degrees(fixed radians) { return F(radians.ToDouble() * 180.0 / M_PI); }

	const char *TypeName(SystemBodyType::BodyType type)
	{
		const char *n = EnumNameTable::GetString("BodyType", type);
		return n ? n : "GRAVPOINT";
	}

	// Gathers two texts at once: out receives the flat list of local definitions, while Body
	// returns the nested hierarchy that refers to them by variable name. One Writer must serve a
	// whole system, because m_used keeps the names unique.
	class Writer {
	public:
		std::string out;

		// Writes the body's definition and those of its subtree; returns its hierarchy text.
		std::string Body(const SystemBody *b)
		{
			const std::string var = VariableName(b->name);
			out += fmt::format("local {} = CustomSystemBody:new({}, '{}')\n", var, Quote(b->name), TypeName(b->type));
			// A surface starport has no orbit to write: its inclination holds the latitude and its
			// orbitalOffset the longitude, both in radians.
			if (b->type == SystemBodyType::TYPE_STARPORT_SURFACE) {
				out += fmt::format("\t:latitude(math.deg2rad({:.1f}))\n\t:longitude(math.deg2rad({:.1f}))\n",
					b->inclination.ToDouble() * 180.0 / M_PI, b->orbitalOffset.ToDouble() * 180.0 / M_PI);
			} else {
				out += fmt::format("\t:radius({})\n\t:mass({})\n", F(b->radius.ToDouble()), F(b->mass.ToDouble()));
				if (b->type != SystemBodyType::TYPE_GRAVPOINT) {
					out += fmt::format("\t:seed({})\n\t:temp({})\n\t:semi_major_axis({})\n\t:eccentricity({})\n"
									   "\t:rotation_period({})\n\t:axial_tilt(fixed.deg2rad({}))\n"
									   "\t:rotational_phase_at_start(fixed.deg2rad({}))\n"
									   "\t:orbital_phase_at_start(fixed.deg2rad({}))\n"
									   "\t:orbital_offset(fixed.deg2rad({}))\n",
						b->seed, b->averageTemp, F(b->GetOrbit().GetSemiMajorAxis() / SystemBody::kAu),
						F(b->GetOrbit().GetEccentricity()), F(b->rotationPeriod.ToDouble()), Degrees(b->axialTilt),
						Degrees(b->rotationPhase), Degrees(b->orbitalPhase), Degrees(b->orbitalOffset));
				}
				if (b->type == SystemBodyType::TYPE_PLANET_TERRESTRIAL) {
					out += fmt::format("\t:metallicity({})\n\t:volcanicity({})\n\t:atmos_density({})\n"
									   "\t:atmos_oxidizing({})\n\t:ocean_cover({})\n\t:ice_cover({})\n\t:life({})\n",
						F(b->metallicity.ToDouble()), F(b->volcanicity.ToDouble()), F(b->atmosDensity.ToDouble()),
						F(b->atmosOxidizing.ToDouble()), F(b->volatileLiquid.ToDouble()), F(b->volatileIces.ToDouble()),
						F(b->life.ToDouble()));
				}
			}
			out += "\n";
			// The definition is already in out before the children add theirs, so parents come
			// first. A leaf returns just its name; a parent returns its name followed by a braced
			// list of its children's texts.
			std::string result = var;
			if (!b->GetChildren().empty()) {
				result += ", \n\t{\n";
				for (const SystemBody *c : b->GetChildren())
					result += "\t" + Body(c) + ", \n";
				result += "\t}";
			}
			return result;
		}

	private:
		// Lower-case letters and digits of the name; never empty, never a leading digit, never a
		// name given before.
		std::string VariableName(const std::string &name)
		{
			// Only ASCII letters and digits survive: "61 Cygni" becomes body61cygni, and a name
			// with none of them becomes body.
			std::string base;
			for (unsigned char c : name) {
				const unsigned char l = (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
				if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9'))
					base += char(l);
			}
			if (base.empty() || (base[0] >= '0' && base[0] <= '9'))
				base = "body" + base;
			std::string var = base;
			// The insert both tests and reserves the name. A second alpha becomes alpha_2, which
			// no base can equal because bases contain no underscore.
			for (int n = 2; !m_used.insert(var).second; ++n)
				var = base + "_" + std::to_string(n);
			return var;
		}

		// Seeded with the names the script itself uses, so that a body called "System" becomes
		// system_2 and does not hide the local that holds the system.
		std::set<std::string> m_used = { "system", "f", "v", "math", "fixed", "CustomSystem", "CustomSystemBody" };
	};

	// Walks depth first, parent before children, and lists stars only; gravpoints and planets are
	// passed over but still searched for stars below them.
	void StarTypes(const SystemBody *b, std::string &out)
	{
		if (b->GetSuperType() == SystemBodyType::SUPERTYPE_STAR)
			out += fmt::format("'{}', ", TypeName(b->type));
		for (const SystemBody *c : b->GetChildren())
			StarTypes(c, out);
	}
} // namespace

std::string StarSystem::ExportToLuaText() const
{
	Writer w;
	w.out = "-- Exported star system.\n-- Free to use and change as part of the game data.\n\n";
	std::string stars;
	if (m_rootBody)
		StarTypes(m_rootBody.Get(), stars);
	w.out += fmt::format("local system = CustomSystem:new({}, {{ {} }})\n", Quote(m_name), stars);
	if (const char *gov = m_polit != GOV_INVALID ? EnumNameTable::GetString("PolitGovType", m_polit) : nullptr)
		w.out += fmt::format("\t:govtype('{}')\n", gov);
	w.out += fmt::format("\t:short_desc({})\n\t:long_desc({})\n\n", Quote(m_shortDesc), Quote(m_longDesc));
	if (m_rootBody) {
		// Body must run before the bodies call is appended, since it writes into w.out the locals
		// which that call names.
		std::string tree = w.Body(m_rootBody.Get());
		// With no children Body returns a bare name, so an empty table is added to keep the second
		// argument present.
		if (m_rootBody->GetChildren().empty())
			tree += ", {}";
		w.out += fmt::format("system:bodies({})\n\n", tree);
	}
	w.out += fmt::format("system:add_to_sector({},{},{},v({:.4f},{:.4f},{:.4f}))\n", m_path.sectorX, m_path.sectorY,
		m_path.sectorZ, m_pos.x / 8.0, m_pos.y / 8.0, m_pos.z / 8.0);
	return w.out;
}

bool StarSystem::ExportToLua(const std::string &path) const
{
	FileSystem::AtomicFileWriter file(path);
	// Commit is reached only after a successful write, and a failure of either one returns false.
	return file.Write(ExportToLuaText()) && file.Commit();
}
