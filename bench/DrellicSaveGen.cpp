// Makes a large saved game for drellic-bench.sh: gzip-compressed CBOR shaped like what the game
// writes (bodies with their class sub-objects, frames, vectors as bit-pattern texts, script state),
// and beside it the reference dumps of the same document as the JSON library writes them.
//
//     drellic_savegen <save file> <megabytes of JSON> <reference prefix> [--shuffled] [--doubles]
//
// writes <reference prefix>.json (compact) and <reference prefix>-pretty.json (indent 2).
// --shuffled stores every object's keys out of order, the worst case for a sorting writer.
// --doubles makes a save dominated by floating-point numbers: bodies with a random mass, position,
// velocity and orientation stored as numbers, the costliest values to write as text.

#include "core/GZip.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

	template <typename J>
	class Generator {
	public:
		Generator(bool shuffled, bool doubles) :
			m_shuffled(shuffled), m_doubles(doubles) {}

		J Make(size_t targetBytes)
		{
			J bodies = J::array();
			J frames = J::array();
			J lua = J::object();
			size_t approx = 0;
			for (int i = 0; approx < targetBytes; ++i) {
				J body = m_doubles ? NumericBody(i) : Body(i);
				J frame = Frame(i);
				J table = LuaTable(i, 3);
				// Measuring every piece would cost as much as the dump itself; the sizes of the
				// first few stand in for the rest.
				if (i < 8)
					m_pieceSize = (m_pieceSize * i + body.dump().size() + frame.dump().size() + table.dump().size()) / (i + 1);
				approx += m_pieceSize;
				bodies.push_back(std::move(body));
				frames.push_back(std::move(frame));
				lua[Name("module_", i)] = std::move(table);
			}
			J space = Object({ { "frames", std::move(frames) }, { "bodies", std::move(bodies) } });
			return Object({
				{ "version", 90 },
				{ "game", Object({ { "time", Real(0, 1e9) }, { "space", std::move(space) }, { "state", 0 }, { "hyperspace_end_time", 0.0 } }) },
				{ "lua_persistent_json", std::move(lua) },
			});
		}

	private:
		// An object with its keys in the given order, or shuffled.
		J Object(std::vector<std::pair<std::string, J>> entries)
		{
			if (m_shuffled)
				std::shuffle(entries.begin(), entries.end(), m_random);
			else
				std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
			J o = J::object();
			for (auto &[k, v] : entries)
				o[k] = std::move(v);
			return o;
		}

		double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(m_random); }
		int64_t Int(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(m_random); }
		static std::string Name(const char *prefix, int i) { return prefix + std::to_string(i); }

		// A three-component vector as saved games hold it: the IEEE bit patterns as text.
		std::string Vector()
		{
			uint64_t bits[3];
			for (uint64_t &b : bits) {
				const double d = Real(-1e12, 1e12);
				std::memcpy(&b, &d, sizeof(d));
			}
			return "(" + std::to_string(bits[0]) + "," + std::to_string(bits[1]) + "," + std::to_string(bits[2]) + ")";
		}

		J Body(int i)
		{
			J propertyMap = Object({ { "label", Name("KX-", i) }, { "hull_percent", Real(0, 100) },
				{ "shield_strength", Real(0, 1) }, { "fuel_reserve", Int(0, 100) } });
			J body = Object({ { "index_for_frame", Int(0, 500) }, { "label", Name("Ship ", i) },
				{ "dead", false }, { "pos", Vector() }, { "orient", Vector() }, { "phys_radius", Real(1, 500) },
				{ "clip_radius", Real(1, 500) }, { "properties", std::move(propertyMap) } });
			J modelBody = Object({ { "is_static", false }, { "is_colliding", true },
				{ "model_name", Name("model_", i % 40) },
				{ "model", Object({ { "animations", J::array({ Real(0, 1), Real(0, 1) }) }, { "model_skin", Object({ { "colors", J::array({ J::array({ 255, 0, 0, 255 }), J::array({ 0, 255, 0, 255 }) }) }, { "decals", J::array({ "badge", "", "" }) }, { "label", "KX-" } }) } }) } });
			J dynamic = Object({ { "force", Vector() }, { "torque", Vector() }, { "vel", Vector() },
				{ "ang_vel", Vector() }, { "mass", Real(1e3, 1e7) }, { "is_moving", true },
				{ "atmos_force", Vector() }, { "grav_force", Vector() } });
			J ship = Object({ { "ship_type_id", Name("type_", i % 30) }, { "flight_state", Int(0, 6) },
				{ "alert_state", Int(0, 2) }, { "hyperspace_dest", Object({ { "sector_x", Int(-100, 100) }, { "sector_y", Int(-100, 100) }, { "sector_z", Int(-100, 100) }, { "system_index", Int(0, 20) } }) },
				{ "gun_mounts", J::array({ Object({ { "name", "front" }, { "recharge", Real(0, 5) } }), Object({ { "name", "rear" }, { "recharge", Real(0, 5) } }) }) },
				{ "wheel_state", Real(0, 1) }, { "launch_lock_timeout", 0.0 } });
			return Object({ { "body_type", Int(0, 12) }, { "body", std::move(body) },
				{ "model_body", std::move(modelBody) }, { "dynamic_body", std::move(dynamic) },
				{ "ship", std::move(ship) } });
		}

		J Reals(int n, double lo, double hi)
		{
			J a = J::array();
			for (int k = 0; k < n; ++k)
				a.push_back(Real(lo, hi));
			return a;
		}

		// A body as physics state: nearly every value a double with all its digits.
		J NumericBody(int i)
		{
			return Object({ { "index", i }, { "mass", Real(1e3, 1e30) }, { "radius", Real(1, 7e8) },
				{ "pos", Reals(3, -1e12, 1e12) }, { "vel", Reals(3, -3e4, 3e4) }, { "ang_vel", Reals(3, -1, 1) },
				{ "orient", Reals(9, -1, 1) }, { "force", Reals(3, -1e9, 1e9) }, { "torque", Reals(3, -1e9, 1e9) },
				{ "temperature", Real(3, 6e3) } });
		}

		J Frame(int i)
		{
			return Object({ { "flags", Int(0, 3) }, { "radius", Real(1e3, 1e11) }, { "label", Name("Frame ", i) },
				{ "pos", Vector() }, { "initial_orient", Vector() }, { "index_for_system_body", Int(-1, 40) },
				{ "index_for_astro_body", Int(-1, 400) }, { "ang_speed", Real(0, 1e-3) },
				{ "child_frames", J::array({ i > 0 ? i - 1 : -1 }) } });
		}

		// Script state: nested tables of mixed values, some texts with characters to escape.
		J LuaTable(int i, int depth)
		{
			std::vector<std::pair<std::string, J>> entries = {
				{ "count", Int(0, 1 << 20) },
				{ "ratio", Real(-1, 1) },
				{ "enabled", (i & 1) == 0 },
				{ "message", "Mission \"" + std::to_string(i) + "\" to Kx\\Alpha\tdone" },
				{ "list", J::array({ Int(0, 9), Int(0, 99), Int(0, 999), Real(0, 1) }) },
				{ "nothing", nullptr },
			};
			if (depth > 0)
				entries.push_back({ "inner", LuaTable(i + 1, depth - 1) });
			return Object(std::move(entries));
		}

		bool m_shuffled;
		bool m_doubles;
		std::mt19937_64 m_random { 20261214 };
		size_t m_pieceSize = 0;
	};

	bool WriteFile(const std::string &path, const std::string &bytes)
	{
		std::FILE *f = std::fopen(path.c_str(), "wb");
		if (!f)
			return false;
		const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
		return std::fclose(f) == 0 && ok;
	}

	template <typename J>
	int Generate(const std::string &savePath, size_t bytes, const std::string &refPrefix, bool shuffled, bool doubles)
	{
		const J doc = Generator<J>(shuffled, doubles).Make(bytes);
		const std::vector<uint8_t> cbor = J::to_cbor(doc);
		const std::string gz = gzip::CompressGZip(std::string(cbor.begin(), cbor.end()), "bench.json");
		// The reference is what parsing the whole document into the default json and dumping it
		// gives, whatever order the file holds the keys in.
		const nlohmann::json sorted = nlohmann::json::from_cbor(cbor);
		const std::string compact = sorted.dump();
		if (!WriteFile(savePath, gz) || !WriteFile(refPrefix + ".json", compact) ||
			!WriteFile(refPrefix + "-pretty.json", sorted.dump(2))) {
			std::fprintf(stderr, "drellic_savegen: cannot write the output files\n");
			return 1;
		}
		std::printf("saved game: %zu bytes gzip, %zu bytes CBOR, %zu bytes JSON\n", gz.size(), cbor.size(), compact.size());
		return 0;
	}

} // namespace

int main(int argc, char **argv)
{
	bool shuffled = false, doubles = false, bad = argc < 4;
	for (int i = 4; i < argc; ++i) {
		if (std::strcmp(argv[i], "--shuffled") == 0)
			shuffled = true;
		else if (std::strcmp(argv[i], "--doubles") == 0)
			doubles = true;
		else
			bad = true;
	}
	if (bad) {
		std::fprintf(stderr, "usage: drellic_savegen <save file> <megabytes of JSON> <reference prefix> [--shuffled] [--doubles]\n");
		return 1;
	}
	const size_t bytes = size_t(std::atof(argv[2]) * 1e6);
	if (shuffled)
		return Generate<nlohmann::ordered_json>(argv[1], bytes, argv[3], true, doubles);
	return Generate<nlohmann::json>(argv[1], bytes, argv[3], false, doubles);
}
