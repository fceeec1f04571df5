// Every number a save holds: the body numbers and frame numbers of a real save, found by walking
// the saved document by its keys, each set in turn to what a crafted save could hold, and the save
// loaded. Each load is refused as corrupt or runs; the program never crashes or ends. A loaded game
// steps, the bodies the number names leave (destroyed, or through hyperspace), it steps again and
// is saved again: every body number at every holder key of that save names a body of the world of
// a kind the game itself keeps there, or none (a holder that took a ship a cloud carries, a body of
// a kind it cannot hold, or a body that went shows up as such a number).
//
// The save is made by playing: one game started through the driver's start function, with ships
// given every kind of order (kill, kamikaze, fly-to, orbit, formation, dock, and the children they
// run; holding position by an edit of the save), gun groups with targets firing shots and beams, a bay in use, a missile,
// an arrival and a departure cloud with their ships (given orders by an edit of the save, since a
// script gives no order to a ship in hyperspace), the player's navigation and combat targets and
// its station.
//
// The numbers are found by their keys, so that a holder added later joins by itself: a body
// number is at a key starting "index_for_" or ending "target" (but for the system-body numbers,
// "index_for_system_body", a table of their own) or the document's "player"; a frame number at a
// key holding "frame". Each key path is taken once: array positions are folded by body kind, and
// a command's level by its kind. The kinds a holder key may name are those the played save has
// there (ships and the player's ship one kind, stars and planets one), so that a kind the game
// keeps at a key shows by being there; the holders that take any body are named (kAnyKind).
//
// The cases are shared out over kParts tests by their names, each run in a child process of its
// own that plays the save and then loads one case after another. Run one case alone:
// KX_SWEEP_CASE=<case name> with the child test (ScenarioChild.DISABLED_EveryNumberASaveHolds,
// KX_SWEEP_PART=<part>); a case that ends the process is the last one whose "case begins" shows.

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/GameSave.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/SaveGameManager.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Scenario::Play;
using Json = nlohmann::json;

namespace {

	constexpr int kParts = 12;
	const char *kPartVariable = "KX_SWEEP_PART";
	const char *kCaseVariable = "KX_SWEEP_CASE";
	constexpr uint64_t kNone = 0xFFFFFFFFu; // "none" where a saved number has it
	const char *kBase = "sweep-base";
	const char *kCase = "sweep-case";
	const char *kAgain = "sweep-again";

	// The world of the save, built by a chunk run once a frame until it answers "ok" (state in SW).
	const char *kWorld = R"(
if not SW then
	_G.SW = {}
	local function ship(label, near, cloud, lo, hi)
		local s
		if cloud then
			s = Space.SpawnShipNear('kestrel', near, lo, hi, { Game.system.path, Game.time + cloud })
		else
			s = Space.SpawnShipNear('kestrel', near, lo, hi)
		end
		s:SetLabel(label)
		return s
	end
	local function arm(s, beam)
		local g = s:GetComponent('GunManager')
		g:AddWeaponMount('sw', '', Vector2(5, 5))
		assert(g:MountWeapon('sw', { rpm = 600, heatPerShot = 0, cooling = 1, overheat = 1, projectile =
			{ damage = 0.001, lifespan = 30, speed = 200, length = 1, width = 1, beam = beam, color = Color(255, 0, 0) } }))
		return g
	end
	local function away()
		for _, ly in ipairs({ 10, 20, 40, 80 }) do
			local near = Game.system:GetNearbySystems(ly)
			if #near > 0 then return near[1].path end
		end
	end
	local p = Game.player
	local station = p:GetDockedWith()
	local star = Space.GetBodies('Star')[1]
	local planet = Space.GetBodies('Planet')[1] or star
	local prey = ship('SW-PREY', p, nil, 30, 40)
	ship('SW-KILLER', p, nil, 30, 40):AIKill(prey)
	ship('SW-FLIER', p, nil, 30, 40):AIFlyTo(star)
	ship('SW-FLIER-STATION', p, nil, 30, 40):AIFlyTo(station)
	ship('SW-ORBITER', p, nil, 30, 40):AIEnterLowOrbit(planet)
	ship('SW-ORBITER-STATION', p, nil, 30, 40):AIEnterHighOrbit(star)
	ship('SW-FOLLOWER', p, nil, 30, 40):AIFlyTo(prey)
	ship('SW-HOLDER', p, nil, 30, 40)
	ship('SW-RAMMER', prey, nil, 5, 6):AIKamikaze(prey)
	ship('SW-DOCKER', station, nil, 6, 8):AIDockWith(station)
	SW.missile = ship('SW-SHOOTER', prey, nil, 3, 4):SpawnMissile({ shipType = 'dart' }, prey)
	local gunner, beamer = ship('SW-GUNNER', prey, nil, 2, 3), ship('SW-BEAMER', prey, nil, 2, 3)
	-- A ship without an order keeps its guns silent.
	gunner:AIFlyTo(star)
	beamer:AIFlyTo(station)
	for _, g in ipairs({ arm(gunner, false), arm(beamer, true) }) do
		g:SetGroupTarget(0, prey)
		g:SetGroupFireWithoutTargeting(0, true)
		g:SetGroupFiring(0, true)
	end
	ship('SW-ARRIVING', p, 600, 30, 40)
	SW.leaving = ship('SW-LEAVING', p, nil, 30, 40)
	local jump = SW.leaving:InitiateHyperjumpTo(away(), 1, 600, {})
	if jump ~= 'OK' then return 'the departure: ' .. tostring(jump) end
	pcall(Space.SpawnCargoNear, {}, p, 20, 30)
	p:SetNavTarget(planet)
	p:SetCombatTarget(prey)
	SW.frames = 0
	return 'wait'
end
SW.frames = SW.frames + 1
local shots = 0
for _, b in ipairs(Space.GetBodies()) do
	if not b:GetSystemBody() and not b:IsShip() and not b:IsHyperspaceCloud() and not b:IsMissile() and not b:IsCargoContainer() then shots = shots + 1 end
end
if SW.leaving:GetFlightState() ~= 'HYPERSPACE' or shots == 0 or SW.frames < 120 then
	return SW.frames > 1200 and 'the world was not made: ' .. SW.leaving:GetFlightState() .. ', ' .. shots .. ' shots' or 'wait'
end
if not SW.missile:exists() then return 'the missile went off before the save' end
return 'ok'
)";

	// ---- The saved document ----

	// A body of the saved world: its number, kind (body_type) and label; a ship a cloud carries
	// has the number after its cloud's.
	struct SavedBody {
		uint64_t number = 0;
		int64_t kind = -1;
		std::string label;
		bool carried = false;
	};

	struct World {
		std::vector<SavedBody> bodies; // by number - 1
		uint64_t frames = 0;
		uint64_t Size() const { return bodies.size() + 1; } // the first number past the table
		const SavedBody *At(uint64_t number) const
		{
			return number >= 1 && number <= bodies.size() ? &bodies[number - 1] : nullptr;
		}
	};

	uint64_t CountFrames(const Json &frame)
	{
		uint64_t n = 1;
		if (frame.contains("child_frames"))
			for (const Json &c : frame["child_frames"])
				n += CountFrames(c);
		return n;
	}

	int64_t KindOf(const Json &record) { return record.value("body_type", int64_t(-1)); }

	World ReadWorld(const Json &doc)
	{
		// The list has an entry for every number: a ship a cloud carries is saved in its cloud's
		// record, its own entry (the one after the cloud's) says only that it is not in space.
		World w;
		const Json &list = doc["space"]["bodies"];
		for (size_t i = 0; i < list.size(); ++i) {
			const Json &b = list[i];
			SavedBody body;
			body.number = i + 1;
			body.kind = KindOf(b);
			if (b.contains("body"))
				body.label = b["body"].value("label", "");
			if (i > 0 && b.contains("is_not_in_space") && list[i - 1].contains("hyperspace_cloud") &&
				list[i - 1]["hyperspace_cloud"].contains("ship")) {
				const Json &ship = list[i - 1]["hyperspace_cloud"]["ship"];
				body.kind = KindOf(ship);
				body.label = ship.contains("body") ? ship["body"].value("label", "") : "";
				body.carried = true;
			}
			w.bodies.push_back(body);
		}
		w.frames = CountFrames(doc["space"]["frame"]);
		return w;
	}

	// The kinds a holder may be given, as broad as the game's own holders take them: a ship and
	// the player's ship are one kind, a star and a planet another.
	int64_t Broad(int64_t kind)
	{
		if (kind == 4)
			return 3; // PLAYER: a SHIP
		if (kind == 8)
			return 7; // STAR: a TERRAINBODY as a PLANET is
		return kind;
	}

	enum class NumberKind { Body,
		Frame };

	// A number of the document where the walk found it.
	struct Found {
		std::string pointer; // JSON pointer
		std::string path; // the folded key path
		std::string key; // the holder key: the folded level of its object and the key
		NumberKind what;
		uint64_t owner = 0; // the number of the body whose record holds it (0: none)
	};

	bool IsFrameKey(const std::string &key)
	{
		std::string lower;
		for (char c : key)
			lower += char(std::tolower(static_cast<unsigned char>(c)));
		return lower.find("frame") != std::string::npos;
	}

	bool IsBodyKey(const std::string &key, bool atRoot)
	{
		if (atRoot && key == "player")
			return true;
		if (IsFrameKey(key) || key.find("system_body") != std::string::npos)
			return false;
		const std::string target = "target";
		const bool endsTarget = key.size() >= target.size() && key.compare(key.size() - target.size(), target.size(), target) == 0;
		return key.rfind("index_for_", 0) == 0 || endsTarget;
	}

	// The holders that take a body of any kind, as the scripts give them one: a fly-to goes to
	// any body, a missile is fired at any, the player targets any, a gun group aims at any.
	const std::set<std::string> kAnyKind = { "ai_command<2>/index_for_target", "ai_command<5>/index_for_target",
		"player_ship_controller/index_for_nav_target",
		"player_ship_controller/index_for_combat_target", "player_ship_controller/index_for_follow_target",
		"groups[]/target" };

	std::string Escape(const std::string &key)
	{
		std::string out;
		for (char c : key) {
			if (c == '~')
				out += "~0";
			else if (c == '/')
				out += "~1";
			else
				out += c;
		}
		return out;
	}

	// The walk: every number at a body or frame key, with its folded path. owner: the number of
	// the body whose record is being walked.
	void Walk(const Json &node, const std::string &pointer, const std::string &path, const std::string &level,
		uint64_t owner, bool atRoot, std::vector<Found> &out)
	{
		if (node.is_object()) {
			for (auto it = node.begin(); it != node.end(); ++it) {
				const std::string &key = it.key();
				const Json &v = it.value();
				const std::string p = pointer + "/" + Escape(key);
				if (v.is_number() || v.is_null()) {
					if (IsBodyKey(key, atRoot))
						out.push_back({ p, path + "/" + key, level + "/" + key, NumberKind::Body, owner });
					else if (IsFrameKey(key))
						out.push_back({ p, path + "/" + key, level + "/" + key, NumberKind::Frame, owner });
					continue;
				}
				std::string seg = key;
				if (v.is_object() && v.contains("common_ai_command") && v["common_ai_command"].is_object())
					seg += "<" + v["common_ai_command"].value("command_name", Json()).dump() + ">";
				uint64_t childOwner = owner;
				if (key == "ship" && v.is_object() && v.contains("body_type") && owner)
					childOwner = owner + 1; // the ship a cloud carries
				Walk(v, p, path + "/" + seg, seg, childOwner, false, out);
			}
		} else if (node.is_array()) {
			for (size_t i = 0; i < node.size(); ++i) {
				const Json &e = node[i];
				const std::string seg = e.is_object() && e.contains("body_type") ? "[" + e["body_type"].dump() + "]" : "[]";
				Walk(e, pointer + "/" + std::to_string(i), path + seg, level + seg, owner, false, out);
			}
		}
	}

	std::vector<Found> FindNumbers(const Json &doc)
	{
		std::vector<Found> out;
		// The world's bodies one by one, each with its own number; the rest of the document as a whole.
		Json rest = doc;
		rest["space"].erase("bodies");
		Walk(rest, "", "", "", 0, true, out);
		const Json &bodies = doc["space"]["bodies"];
		for (size_t i = 0; i < bodies.size(); ++i) {
			const Json &b = bodies[i];
			const std::string seg = "[" + Json(KindOf(b)).dump() + "]";
			Walk(b, "/space/bodies/" + std::to_string(i), "/space/bodies" + seg, seg, i + 1, false, out);
		}
		return out;
	}

	// What the played save holds at each holder key: the broad kinds named, whether a number
	// names nothing there (and which), and whether it only ever names its own body.
	struct KeyUse {
		std::set<int64_t> kinds;
		std::set<uint64_t> noneValues;
		bool self = false; // names its own body
		bool other = false; // names another
	};

	std::map<std::string, KeyUse> ReadUses(const Json &doc, const World &w, const std::vector<Found> &found)
	{
		std::map<std::string, KeyUse> uses;
		for (const Found &f : found) {
			if (f.what != NumberKind::Body)
				continue;
			KeyUse &use = uses[f.key];
			const Json &v = doc.at(Json::json_pointer(f.pointer));
			if (!v.is_number_unsigned())
				continue;
			const uint64_t n = v.get<uint64_t>();
			const SavedBody *b = w.At(n);
			if (!b) {
				use.noneValues.insert(n);
				continue;
			}
			use.kinds.insert(Broad(b->kind));
			(n == f.owner ? use.self : use.other) = true;
		}
		return uses;
	}

	// ---- The cases ----

	struct Case {
		std::string name;
		std::string pointer;
		std::optional<Json> value; // none: the key is removed
		std::string key;
		NumberKind what;
		std::vector<std::string> leaving; // labels of the bodies that leave once the game runs
	};

	std::vector<Case> MakeCases(const Json &doc)
	{
		const World w = ReadWorld(doc);
		std::vector<Case> cases;
		std::set<std::string> seen;
		// The first body of each kind in the world, and the ships the clouds carry.
		std::map<int64_t, const SavedBody *> firstOfKind;
		std::vector<const SavedBody *> carried;
		for (const SavedBody &b : w.bodies) {
			if (b.carried)
				carried.push_back(&b);
			else if (b.kind >= 0 && !firstOfKind.count(b.kind))
				firstOfKind[b.kind] = &b;
		}
		for (const Found &f : FindNumbers(doc)) {
			if (!seen.insert(f.path).second)
				continue;
			const Json &original = doc.at(Json::json_pointer(f.pointer));
			const SavedBody *named = original.is_number_unsigned() ? w.At(original.get<uint64_t>()) : nullptr;
			auto add = [&](const std::string &what, std::optional<Json> value, const SavedBody *body) {
				if (value && *value == original)
					return;
				Case c { f.path + " = " + what, f.pointer, value, f.key, f.what, {} };
				for (const SavedBody *b : { body, named })
					if (b && !b->carried && !b->label.empty())
						c.leaving.push_back(b->label);
				cases.push_back(std::move(c));
			};
			add("null", Json(nullptr), nullptr);
			add("missing", std::nullopt, nullptr);
			if (f.what == NumberKind::Frame) {
				add("the root frame", Json(0), nullptr);
				add("another frame", Json(original == Json(w.frames - 1) ? 1 : w.frames - 1), nullptr);
				add("no frame", Json(kNone), nullptr);
				add("past the table", Json(w.frames), nullptr);
				continue;
			}
			add("0", Json(0), nullptr);
			add("none", Json(kNone), nullptr);
			add("past the table", Json(w.Size()), nullptr);
			for (const auto &[kind, b] : firstOfKind)
				add("a body of kind " + std::to_string(kind), Json(b->number), b);
			for (const SavedBody *b : carried)
				add("the ship a cloud carries (" + b->label + ")", Json(b->number), b);
		}
		return cases;
	}

	bool InPart(const Case &c, int part)
	{
		const char *only = std::getenv(kCaseVariable);
		if (only && *only)
			return c.name == only;
		return int(std::hash<std::string> {}(c.name) % kParts) == part;
	}

	// ---- The check of a game saved again ----

	// Every body number at a holder key names a body of the world (not a ship a cloud carries) of
	// a kind the played save has at that key, its own body where the played save only has that,
	// or nothing as the played save has it; every frame number a frame of the saved world.
	std::vector<std::string> CheckAgain(const Json &doc, const std::map<std::string, KeyUse> &uses)
	{
		std::vector<std::string> faults;
		const World w = ReadWorld(doc);
		for (const Found &f : FindNumbers(doc)) {
			const Json &v = doc.at(Json::json_pointer(f.pointer));
			if (!v.is_number_unsigned()) {
				faults.push_back(f.pointer + " is " + v.dump());
				continue;
			}
			const uint64_t n = v.get<uint64_t>();
			if (f.what == NumberKind::Frame) {
				if (n != kNone && n >= w.frames && f.key.find("frameId") == std::string::npos)
					faults.push_back(f.pointer + " = " + std::to_string(n) + " names no frame of the " + std::to_string(w.frames));
				continue;
			}
			auto use = uses.find(f.key);
			if (n == 0 || (use != uses.end() && use->second.noneValues.count(n)))
				continue;
			const SavedBody *b = w.At(n);
			if (!b) {
				faults.push_back(f.pointer + " = " + std::to_string(n) + " names no body");
				continue;
			}
			if (n == f.owner)
				continue;
			if (b->carried) {
				faults.push_back(f.pointer + " = " + std::to_string(n) + " names a ship a cloud carries (" + b->label + ")");
				continue;
			}
			if (use == uses.end()) {
				faults.push_back(f.pointer + ": a holder key the played save does not have (" + f.key + ")");
				continue;
			}
			if (kAnyKind.count(f.key))
				continue;
			if (use->second.self && !use->second.other)
				faults.push_back(f.pointer + " = " + std::to_string(n) + " names another body (" + b->label + ") than its own (" +
					std::to_string(f.owner) + ")");
			else if (!use->second.kinds.count(Broad(b->kind)))
				faults.push_back(f.pointer + " = " + std::to_string(n) + " names a body of kind " + std::to_string(b->kind) +
					" (" + b->label + "), which the game keeps nowhere at " + f.key);
		}
		return faults;
	}

	// ---- Playing the cases ----

	// One case after another, a state each frame: the edited save written and the game ended,
	// the load, frames of the loaded game, the bodies named leaving, frames again, the save again.
	class Sweep {
	public:
		Sweep(Play &play, int part) :
			m_play(play),
			m_part(part)
		{
		}

		// The played save, once made.
		void Begin()
		{
			m_doc = SaveGameManager::LoadGameToJson(kBase);
			if (FILE *f = std::fopen((m_play.GetOutputDir() + "/played-save.json").c_str(), "w")) {
				std::fputs(m_doc.dump(1).c_str(), f);
				std::fclose(f);
			}
			m_cases = MakeCases(m_doc);
			m_uses = ReadUses(m_doc, ReadWorld(m_doc), FindNumbers(m_doc));
			std::set<std::string> paths;
			for (const Case &c : m_cases)
				paths.insert(c.name.substr(0, c.name.find(" = ")));
			for (const std::string &p : paths)
				std::printf("location: %s\n", p.c_str());
			std::printf("cases: %zu\n", m_cases.size());
			std::fflush(stdout);
			// First the played save itself (the check's own control), then this part's cases.
			m_run.push_back(-1);
			for (size_t i = 0; i < m_cases.size(); ++i)
				if (InPart(m_cases[i], m_part))
					m_run.push_back(int(i));
		}

		// One frame; true when every case has run.
		bool Frame()
		{
			switch (m_state) {
			case State::Next: return Next();
			case State::Load: Load(); return false;
			case State::Running: Running(); return false;
			case State::Leaving: Leaving(); return false;
			case State::Again: Again(); return false;
			}
			return false;
		}

	private:
		enum class State { Next,
			Load,
			Running,
			Leaving,
			Again };

		std::string Name() const { return m_current < 0 ? "the played save" : m_cases[size_t(m_current)].name; }

		void Fail(const std::string &what)
		{
			m_failed = true;
			m_play.Check(false, "case " + Name() + ": " + what);
		}

		void End(const std::string &how)
		{
			if (!m_failed)
				std::printf("case %s: %s\n", how.c_str(), Name().c_str());
			std::fflush(stdout);
			m_state = State::Next;
		}

		bool Next()
		{
			if (m_at >= m_run.size())
				return true;
			m_current = m_run[m_at++];
			m_failed = false;
			m_started = false;
			m_frames = 0;
			std::printf("case begins: %s\n", Name().c_str());
			std::fflush(stdout);
			Json doc = m_doc;
			if (m_current >= 0) {
				const Case &c = m_cases[size_t(m_current)];
				const Json::json_pointer at(c.pointer);
				if (c.value)
					doc[at] = *c.value;
				else
					doc[at.parent_pointer()].erase(at.back());
			}
			SaveGameManager::SaveGame(kCase, [&doc](Json &out) { out = doc; });
			if (Kx::game)
				m_play.Lua("Game.EndGame()");
			m_state = State::Load;
			return false;
		}

		void Load()
		{
			const std::string r = m_play.Lua(std::string("local ok, e = pcall(Game.LoadGame, '") + kCase +
				"') if ok then return 'loaded' end return tostring(e)");
			if (r.find("already running") != std::string::npos) {
				if (++m_frames > 600)
					Fail("the game before it did not end");
				return;
			}
			m_frames = 0;
			if (r == "loaded") {
				m_state = State::Running;
				return;
			}
			if (m_current < 0) {
				Fail("the played save is refused: " + r);
				End("passed");
				return;
			}
			if (m_refusal.empty())
				m_refusal = Refusal();
			if (r != m_refusal)
				Fail("refused otherwise than as corrupt (\"" + m_refusal + "\"): " + r);
			End("refused");
		}

		// What a corrupt save is refused with.
		std::string Refusal()
		{
			Json doc = m_doc;
			doc.erase("space");
			SaveGameManager::SaveGame(kAgain, [&doc](Json &out) { out = doc; });
			return m_play.Lua(std::string("local ok, e = pcall(Game.LoadGame, '") + kAgain + "') return tostring(e)");
		}

		bool Ended()
		{
			if (Kx::game && m_play.Lua("return Game.player ~= nil") == "true")
				return false;
			Fail("the loaded game ended");
			End("ended");
			return true;
		}

		void Running()
		{
			if (!m_started) {
				if (!Kx::game || m_play.Lua("return Game.player ~= nil") != "true") {
					if (++m_frames > 600) {
						Fail("the loaded game did not start");
						End("failed");
					}
					return;
				}
				m_started = true;
				m_frames = 0;
				m_play.Lua("Game.SetTimeAcceleration('1x')");
			}
			if (Ended() || ++m_frames < 20)
				return;
			if (!SaveAndCheck("before the bodies leave"))
				return;
			// The bodies named leave: a ship destroyed, or (every other case) through hyperspace.
			m_leaving.clear();
			if (m_current >= 0)
				m_leaving = m_cases[size_t(m_current)].leaving;
			const bool jump = m_at % 2 == 0;
			for (const std::string &label : m_leaving)
				m_play.Lua("for _, b in ipairs(Space.GetBodies('Ship')) do if b:GetLabel() == '" + label +
					"' and not b:IsPlayer() and b:GetFlightState() ~= 'HYPERSPACE' then " +
					(jump ? "b:InitiateHyperjumpTo(Game.system:GetNearbySystems(80)[1].path, 1, 60, {})" : "b:Explode()") +
					" end end");
			m_frames = 0;
			m_after = 0;
			m_state = State::Leaving;
		}

		void Leaving()
		{
			if (Ended())
				return;
			bool out = true;
			for (const std::string &label : m_leaving)
				if (m_play.Lua("for _, b in ipairs(Space.GetBodies('Ship')) do if b:GetLabel() == '" + label +
						"' and not b:IsPlayer() then return 'in' end end return 'out'") == "in")
					out = false;
			// A ship that cannot jump (or is slow to blow up) stays: the frames still run.
			if (!out && ++m_frames < 300)
				return;
			if (++m_after < 20)
				return;
			m_state = State::Again;
		}

		void Again()
		{
			if (Ended() || !SaveAndCheck("after the bodies left"))
				return;
			End("passed");
		}

		// The game saved again and the save checked; false when it could not be saved (the case
		// has then ended).
		bool SaveAndCheck(const std::string &when)
		{
			try {
				GameSave::Save(kAgain, *Kx::game);
			} catch (const std::exception &e) {
				Fail(std::string("the loaded game could not be saved again: ") + e.what());
				End("failed");
				return false;
			}
			const Json doc = SaveGameManager::LoadGameToJson(kAgain);
			for (const std::string &fault : CheckAgain(doc, m_uses))
				Fail("saved again " + when + ": " + fault);
			return true;
		}

		Play &m_play;
		int m_part;
		Json m_doc;
		std::vector<Case> m_cases;
		std::map<std::string, KeyUse> m_uses;
		std::vector<int> m_run;
		size_t m_at = 0;
		int m_current = -1;
		State m_state = State::Next;
		int m_frames = 0;
		int m_after = 0; // frames since the bodies named are out
		bool m_started = false;
		bool m_failed = false;
		std::vector<std::string> m_leaving;
		std::string m_refusal;
	};

	// The played save, edited: the ship the arrival cloud carries gets the killer's order, the
	// one the departure cloud carries the docker's (a script gives no order to a ship in
	// hyperspace), a ship holds position (no script orders that), and the second orbiter goes
	// round the station (an orbit of a station is a detour's, which a step makes and saving
	// drops).
	std::string EditBase()
	{
		Json doc = SaveGameManager::LoadGameToJson(kBase);
		const World w = ReadWorld(doc);
		auto record = [&](const std::string &label) -> Json * {
			for (Json &b : doc["space"]["bodies"]) {
				if (b.contains("body") && b["body"].value("label", "") == label)
					return &b;
				if (b.contains("hyperspace_cloud") && b["hyperspace_cloud"].contains("ship") &&
					b["hyperspace_cloud"]["ship"]["body"].value("label", "") == label)
					return &b["hyperspace_cloud"]["ship"];
			}
			return nullptr;
		};
		auto number = [&](const std::string &label) -> uint64_t {
			for (const SavedBody &b : w.bodies)
				if (b.label == label)
					return b.number;
			return 0;
		};
		const std::vector<std::pair<std::string, std::string>> copies = { { "SW-KILLER", "SW-ARRIVING" },
			{ "SW-DOCKER", "SW-LEAVING" } };
		for (const auto &[from, to] : copies) {
			Json *f = record(from), *t = record(to);
			if (!f || !t || !(*f)["ship"].contains("ai_command"))
				return "no order of " + from + " for " + to;
			Json order = (*f)["ship"]["ai_command"];
			// Each level of the chain flies the ship that holds it.
			for (Json *level = &order; level; level = level->contains("common_ai_command") && (*level)["common_ai_command"].contains("ai_command") ? &(*level)["common_ai_command"]["ai_command"] : nullptr)
				(*level)["common_ai_command"]["index_for_body"] = number(to);
			(*t)["ship"]["ai_command"] = order;
		}
		// Holding position, which no script gives.
		Json *holder = record("SW-HOLDER");
		if (!holder)
			return "no holder";
		(*holder)["ship"]["ai_command"] = Json { { "common_ai_command",
			Json { { "command_name", 6 }, { "index_for_body", number("SW-HOLDER") }, { "is_flyto", false } } } };
		Json *orbiter = record("SW-ORBITER-STATION");
		uint64_t station = 0;
		for (const SavedBody &b : w.bodies)
			if (b.kind == 5 && !station)
				station = b.number;
		if (!orbiter || !(*orbiter)["ship"].contains("ai_command") || !station)
			return "no second orbiter or no station";
		(*orbiter)["ship"]["ai_command"]["index_for_obstructor"] = station;
		SaveGameManager::SaveGame(kBase, [&doc](Json &out) { out = doc; });
		return {};
	}

	int PartFromEnvironment()
	{
		const char *p = std::getenv(kPartVariable);
		return p && *p ? std::atoi(p) : 0;
	}

} // namespace

TEST(ScenarioChild, DISABLED_EveryNumberASaveHolds)
{
	Play play("EveryNumberASaveHolds");
	auto sweep = std::make_shared<Sweep>(play, PartFromEnvironment());
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// No traffic: its ships would be bodies of the save too, and come and go between the cases.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	auto answer = std::make_shared<std::string>();
	play.Step(
		"the world of the save", [&play, answer] { return (*answer = play.Lua(kWorld)) != "wait"; },
		[&play, answer] { play.Check(*answer == "ok", "the world of the save: " + *answer); }, 1800);
	play.Do("the played save", [&play, sweep] {
		const std::string r = play.Lua(std::string("local ok, e = pcall(Game.SaveGame, '") + kBase + "') return ok and 'ok' or tostring(e)");
		if (!play.Check(r == "ok", "the played save: " + r))
			return;
		const std::string edit = EditBase();
		if (!play.Check(edit.empty(), "the played save's edit: " + edit))
			return;
		sweep->Begin();
	});
	play.Step(
		"the cases", [sweep] { return sweep->Frame(); }, {}, 100000000);
	play.Run();
}

class EveryNumberASaveHolds : public testing::TestWithParam<int> {};

// The parent: its share of the cases ran, each loaded and passed its check or was refused as
// corrupt, and the program ended normally (a case that crashed is the last "case begins").
TEST_P(EveryNumberASaveHolds, IsRefusedOrForgottenOrNamesABodyOfTheWorld)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_EveryNumberASaveHolds",
		home.Path(), { { kPartVariable, std::to_string(GetParam()) } });
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 0) << all;
	EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << all;
	size_t begun = 0, ended = 0;
	for (size_t at = r.out.find("case begins: "); at != std::string::npos; at = r.out.find("case begins: ", at + 1))
		++begun;
	for (const char *how : { "case passed: ", "case refused: " })
		for (size_t at = r.out.find(how); at != std::string::npos; at = r.out.find(how, at + 1))
			++ended;
	EXPECT_GT(begun, 1u) << all;
	EXPECT_EQ(begun, ended) << all;
	// The walk reaches the holders the sweep was made for: an orbit's obstructor, a fly-to's
	// frame, a bay's ship, a ship's station, a shot's firer and the document's player.
	for (const char *key : { "/index_for_obstructor\n", "/target_frame\n", "/ship_docking[]/index_for_body\n",
			 "/index_for_body_docked_with\n", "/projectile/index_for_body\n", "location: /player\n" })
		EXPECT_NE(r.out.find(key), std::string::npos) << key << "\n"
													  << all;
}

INSTANTIATE_TEST_SUITE_P(Parts, EveryNumberASaveHolds, testing::Range(0, kParts));
