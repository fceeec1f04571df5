/*
 * Builds one station type from a JSON definition and the tags of its model, and answers the
 * docking lookups on it. The constructor checks the fields, finds the model and hands over to
 * BuildDockingPorts, which turns entrance tags into ports first and then attaches each pad to its
 * port by number. A definition that can't be used ends in a StationTypeLoadError, so no half-built
 * type remains. The later lookups only read the ports and bays built here. Bays are keyed by pad
 * number from 1, while callers pass a bay index from 0.
 */
#include "station/SpaceStationType.h"

#include "core/Log.h"
#include "core/Random.h"
#include "core/files/JsonFiles.h"
#include "filesystem/FileSystem.h"
#include "scenegraph/Model.h"
#include "scenegraph/Tag.h"
#include "world/GameContext.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

std::map<std::string, SpaceStationType> SpaceStationType::types;
std::vector<const SpaceStationType *> SpaceStationType::surfaceTypes;
std::vector<const SpaceStationType *> SpaceStationType::orbitalTypes;

namespace {

	// A tag name read against a pattern of literal text, signed decimal integers and one short
	// word (at most n characters up to an underscore-free end, as the pad names are). The
	// whole name must match and every number must fit its field: a name that only starts
	// like a pad, or whose numbers overflow, is no pad at all.
	class TagScanner {
	public:
		explicit TagScanner(const std::string &text) :
			m_text(text) {}

		// On a mismatch the position stays at the character that differed, so a failed scan can't
		// be resumed. Callers chain the steps with && and give up at the first false.
		bool Literal(const char *lit)
		{
			for (; *lit; ++lit, ++m_pos)
				if (m_pos >= m_text.size() || m_text[m_pos] != *lit)
					return false;
			return true;
		}
		bool Int(int32_t &out)
		{
			const char *begin = m_text.data() + m_pos;
			const char *end = m_text.data() + m_text.size();
			// The first character is checked because the number must start right here: a space or
			// a plus sign is refused. A lone minus passes this test but fails in from_chars, as
			// does a number too large for 32 bits.
			if (begin == end || !(std::isdigit(static_cast<unsigned char>(*begin)) || *begin == '-'))
				return false;
			const auto [ptr, ec] = std::from_chars(begin, end, out);
			if (ec != std::errc())
				return false;
			m_pos += size_t(ptr - begin);
			return true;
		}
		// Up to maxChars characters other than the underscore that separates the fields.
		bool Word(size_t maxChars, std::string &out)
		{
			size_t n = 0;
			// A longer word isn't refused here but by the next step: "loc_A0015_p1" yields "A001",
			// and the literal "_p" then meets the "5". The cast is needed because isspace is
			// undefined for negative char values.
			while (n < maxChars && m_pos + n < m_text.size() && m_text[m_pos + n] != '_' &&
				!std::isspace(static_cast<unsigned char>(m_text[m_pos + n])))
				++n;
			if (n == 0)
				return false;
			out = m_text.substr(m_pos, n);
			m_pos += n;
			return true;
		}
		bool AtEnd() const { return m_pos == m_text.size(); }

	private:
		// Only a reference is kept, so the scanned string must outlive the scanner.
		const std::string &m_text;
		size_t m_pos = 0;
	};

	// Keeps the translation; makes the three axes orthonormal, x leading.
	void Orthonormalise(matrix4x4f &m)
	{
		// The vectors are gathered with a stride of four, while other code here reads axes from
		// consecutive elements. Both sets end up orthonormal, since orthonormal rows imply
		// orthonormal columns. The old third vector is ignored and rebuilt from the first two:
		// (2,0,0) and (1,1,0) become (1,0,0), (0,1,0) and (0,0,1). Zero or parallel inputs define
		// no such frame, which is why callers test the result with AllFinite.
		vector3f u(m[0], m[4], m[8]);
		const vector3f v(m[1], m[5], m[9]);
		u = u.Normalized();
		const vector3f w = u.Cross(v).Normalized();
		const vector3f v2 = w.Cross(u).Normalized();
		m[0] = u.x, m[4] = u.y, m[8] = u.z;
		m[1] = v2.x, m[5] = v2.y, m[9] = v2.z;
		m[2] = w.x, m[6] = w.y, m[10] = w.z;
	}

	bool AllFinite(const matrix4x4f &m)
	{
		for (int i = 0; i < 16; ++i)
			if (!std::isfinite(m[i]))
				return false;
		return true;
	}

	matrix4x4f TagTransform(SceneGraph::MatrixTransform *node)
	{
		// A Tag must refresh its global transform before it is read. A node of another kind gives
		// just its own transform.
		if (auto *tag = dynamic_cast<SceneGraph::Tag *>(node)) {
			tag->UpdateGlobalTransform();
			return tag->GetGlobalTransform();
		}
		return node->GetTransform();
	}

	[[noreturn]] void Fail(const std::string &message)
	{
		Log::LogPrintf(Log::Severity::Info, "%s\n", message);
		throw StationTypeLoadError(message);
	}

	float Number(const Json &data, const char *key, float def, const std::string &path)
	{
		// Only an absent key gives the default. A key that is present with a null or a string is
		// an error.
		if (!data.contains(key))
			return def;
		const Json &v = data[key];
		if (!v.is_number())
			Fail(fmt::format("couldn't parse station def '{}': \"{}\" is not a number", path, key));
		const double d = v.get<double>();
		// The range is tested as a double, before narrowing: 1e39 is a valid double but lies
		// beyond the largest float, about 3.4e38.
		if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
			Fail(fmt::format("couldn't parse station def '{}': \"{}\" is out of range", path, key));
		return float(d);
	}

	std::string Text(const Json &data, const char *key, const std::string &path)
	{
		// A missing key reads as empty text, so a definition without "type" is rejected by the
		// constructor as an unknown type.
		if (!data.contains(key))
			return std::string();
		const Json &v = data[key];
		if (!v.is_string())
			Fail(fmt::format("couldn't parse station def '{}': \"{}\" is not a string", path, key));
		return v.get<std::string>();
	}

} // namespace

SpaceStationType::SpaceStationType(const std::string &id_, const std::string &path) :
	id(id_)
{
	const Json data = JsonUtils::LoadJsonDataFile(path);
	if (data.is_null()) {
		Log::LogPrintf(Log::Severity::Info, "couldn't read station def '%s'\n", path);
		throw StationTypeLoadError(fmt::format("couldn't read station def '{}'", path));
	}
	if (!data.is_object())
		Fail(fmt::format("couldn't parse station def '{}': the file holds no object", path));

	modelName = Text(data, "model", path);
	const std::string type = Text(data, "type", path);
	// Must be settled before BuildDockingPorts runs, which asks IsSurface where to put waypoints
	// and which stages a bay gets.
	if (type == "surface")
		dockMethod = DockMethod::SURFACE;
	else if (type == "orbital")
		dockMethod = DockMethod::ORBITAL;
	else {
		Log::LogPrintf(Log::Severity::Info, "couldn't parse station def '%s': unknown type '%s'\n", path, type);
		throw StationTypeLoadError(fmt::format("couldn't parse station def '{}': unknown type '{}'", path, type));
	}

	angVel = Number(data, "angular_velocity", 0.0f, path);
	parkDistance = Number(data, "parking_distance", 0.0f, path);
	parkGapSize = Number(data, "parking_gap_size", 0.0f, path);
	padOffset = Number(data, "pad_offset", 150.0f, path);
	if (data.contains("custom_only")) {
		if (!data["custom_only"].is_boolean())
			Fail(fmt::format("couldn't parse station def '{}': \"custom_only\" is not a boolean", path));
		customOnly = data["custom_only"].get<bool>();
	}

	model = GameContext::Get().FindModel(modelName, false);
	if (!model) {
		Log::LogPrintf(Log::Severity::Info,
			"couldn't initialize station type '%s' because the corresponding model ('%s') could not be found.\n", path,
			modelName);
		throw StationTypeLoadError(fmt::format("couldn't initialize station type '{}': no model '{}'", path, modelName));
	}
	BuildDockingPorts(path);
}

void SpaceStationType::BuildDockingPorts(const std::string &path)
{
	SceneGraph::Model::TagContainer entrances, pads, exits;
	model->FindTagsByStartOfName("entrance_", entrances);
	model->FindTagsByStartOfName("loc_", pads);
	model->FindTagsByStartOfName("exit_", exits);
	Log::LogPrintf(Log::Severity::Info, "%s has:\n %lu entrances,\n %lu pads,\n %lu exits\n", modelName,
		static_cast<unsigned long>(entrances.size()), static_cast<unsigned long>(pads.size()),
		static_cast<unsigned long>(exits.size()));

	const bool surface = IsSurface();
	for (SceneGraph::MatrixTransform *node : entrances) {
		Port port;
		TagScanner scan(node->GetName());
		// The search matched only the start "entrance_", so the full pattern is checked here. One
		// malformed tag rejects the whole station type.
		if (!(scan.Literal("entrance_port") && scan.Int(port.portId) && scan.AtEnd()))
			Fail(fmt::format("couldn't parse station def '{}': model '{}' has the tag '{}', which is not "
							 "\"entrance_port<number>\"",
				path, modelName, node->GetName()));
		port.name = node->GetName();
		const matrix4x4f t = TagTransform(node);
		matrix4x4f approach1 = t;
		// APPROACH1 lies 500 above a surface entrance along its y axis, or 1500 from an orbital
		// one against its z axis; APPROACH2 is the entrance itself. The axis is normalised first
		// so that a scaled tag doesn't stretch the distance. An orbital entrance at the origin
		// facing (0,0,1) gets APPROACH1 at (0,0,-1500).
		if (surface) {
			const vector3f up = vector3f(t[4], t[5], t[6]).Normalized();
			approach1.SetTranslate(t.GetTranslate() + up * 500.0f);
		} else {
			const vector3f back = vector3f(t[8], t[9], t[10]).Normalized();
			approach1.SetTranslate(t.GetTranslate() - back * 1500.0f);
		}
		matrix4x4f approach2 = t;
		Orthonormalise(approach1);
		Orthonormalise(approach2);
		if (!AllFinite(approach1) || !AllFinite(approach2))
			Fail(fmt::format("couldn't parse station def '{}': the tag '{}' of model '{}' has no usable axes", path,
				node->GetName(), modelName));
		port.approach[DockStage::APPROACH1] = approach1;
		port.approach[DockStage::APPROACH2] = approach2;
		ports.push_back(std::move(port));
	}

	for (SceneGraph::MatrixTransform *node : pads) {
		std::string padName;
		int32_t portNum = 0, minSize = 0, maxSize = 0, padNum = 0;
		TagScanner scan(node->GetName());
		// For example "loc_A001_p1_s0_20_b3" gives pad name "A001", port 1, sizes 0 to 20 and pad
		// 3, which is bay index 2.
		if (!(scan.Literal("loc_") && scan.Word(4, padName) && scan.Literal("_p") && scan.Int(portNum) &&
				scan.Literal("_s") && scan.Int(minSize) && scan.Literal("_") && scan.Int(maxSize) &&
				scan.Literal("_b") && scan.Int(padNum) && scan.AtEnd()))
			Fail(fmt::format("couldn't parse station def '{}': model '{}' has the tag '{}', which is not "
							 "\"loc_<name>_p<port>_s<min>_<max>_b<pad>\"",
				path, modelName, node->GetName()));
		// Bay index = pad number - 1, so pad numbers start at 1.
		if (padNum < 1)
			Fail(fmt::format("couldn't parse station def '{}': the tag '{}' of model '{}' has pad number {}; pads "
							 "count from 1",
				path, node->GetName(), modelName, padNum));
		matrix4x4f p = TagTransform(node);
		Orthonormalise(p);
		if (!AllFinite(p))
			Fail(fmt::format("couldn't parse station def '{}': the tag '{}' of model '{}' has no usable axes", path,
				node->GetName(), modelName));

		Port *port = nullptr;
		// When two entrances share a number, the first takes the pads. The pointer stays valid
		// because ports no longer grows in this loop.
		for (Port &candidate : ports) {
			if (candidate.portId == portNum) {
				port = &candidate;
				break;
			}
		}
		vector3f a, b;
		if (port) {
			// The port's range widens to cover its pads: 0 to 20 and 10 to 50 give 0 to 50.
			port->minShipSize = std::min(port->minShipSize, minSize);
			port->maxShipSize = std::max(port->maxShipSize, maxSize);
			port->bayIDs.emplace_back(padNum - 1, padName);
			a = port->approach[DockStage::APPROACH1].GetTranslate();
			b = port->approach[DockStage::APPROACH2].GetTranslate();
		}

		// A repeated pad number reuses the same entry, and the later tag overwrites its
		// transforms.
		StageTransforms &stages = bays[uint32_t(padNum)];
		if (surface) {
			stages[DockStage::DOCKED] = p;
			lastDockStage = int32_t(DockStage::DOCK_ANIMATION_NONE);
			lastUndockStage = int32_t(DockStage::UNDOCK_ANIMATION_NONE);
		} else {
			// The pad's point on the approach line is where a docking ship turns towards it. A
			// pad that no entrance leads to has no line (its bay is never offered); it gets the
			// model origin as the unsettled cases do.
			vector3f x(0.0f, 0.0f, 0.0f);
			// The port test comes first because a and b are only set when there is a port. Two
			// equal points would give no direction to normalise.
			if (!port || (b - a).LengthSqr() == 0.0f) {
				Log::Info("No point found on line segment");
			} else {
				// Projects the pad onto a line of length 10000 from APPROACH1 through the
				// entrance. With a at (0,0,-1500), b at the origin and a pad at (200,0,500), t is
				// 2000 / 10000 = 0.2 and x is (0,0,500). A pad behind the start or beyond the end
				// keeps the origin.
				const vector3f e = a + (b - a).Normalized() * 10000.0f;
				const float t = (p.GetTranslate() - a).Dot(e - a) / (e - a).LengthSqr();
				if (t < 0.0f || t > 1.0f)
					Log::Info("No point found on line segment");
				else
					x = a + (e - a) * t;
			}
			// The point on the line takes the pad's orientation, so the move from there to the pad
			// is a pure shift. Undocking goes back to the same point.
			matrix4x4f onLine = p;
			onLine.SetTranslate(x);
			stages[DockStage::DOCK_ANIMATION_1] = onLine;
			stages[DockStage::DOCK_ANIMATION_2] = p;
			stages[DockStage::DOCKED] = p;
			stages[DockStage::UNDOCK_ANIMATION_1] = onLine;
			lastDockStage = int32_t(DockStage::DOCK_ANIMATION_2);
			lastUndockStage = int32_t(DockStage::UNDOCK_ANIMATION_1);
		}
	}
	// Counts distinct pad numbers, not entrances.
	numDockingPorts = uint32_t(bays.size());
}

const SpaceStationType *SpaceStationType::FindByName(const std::string &name)
{
	// The returned pointer refers to the map's own element, which stays put when other types are
	// added.
	auto it = types.find(name);
	return it == types.end() ? nullptr : &it->second;
}

const SpaceStationType *SpaceStationType::RandomStationType(Random &random, bool surface)
{
	// Drawn before the empty check, so the generator advances by one draw even when null is
	// returned. With three types a draw of 7 picks index 1.
	const uint32_t r = random.Int32();
	const std::vector<const SpaceStationType *> &list = surface ? surfaceTypes : orbitalTypes;
	if (list.empty())
		return nullptr;
	return list[r % list.size()];
}

const SpaceStationType::Port *SpaceStationType::FindPortByBay(int bayIndex) const
{
	for (const Port &port : ports)
		for (const auto &bay : port.bayIDs)
			if (bay.first == bayIndex)
				return &port;
	return nullptr;
}

const matrix4x4f &SpaceStationType::GetStageTransform(int bayIndex, DockStage stage) const
{
	return bays.at(uint32_t(bayIndex + 1)).at(stage);
}

const matrix4x4f *SpaceStationType::FindStageTransform(int bayIndex, DockStage stage) const
{
	const auto bay = bays.find(uint32_t(bayIndex + 1));
	// Index -1 becomes key 0, which no pad has since they count from 1; other negative indexes
	// wrap to huge keys.
	if (bayIndex < 0 || bay == bays.end())
		return nullptr;
	const auto transform = bay->second.find(stage);
	return transform == bay->second.end() ? nullptr : &transform->second;
}

bool SpaceStationType::GetApproachWaypoint(int bayIndex, DockStage stage, PositionOrient &out) const
{
	const Port *port = FindPortByBay(bayIndex);
	if (!port)
		return false;
	auto it = port->approach.find(stage);
	if (it == port->approach.end())
		return false;
	// The output is written only after both lookups succeed. The axes are normalised again in
	// double precision to remove float rounding.
	const matrix4x4f &m = it->second;
	out.pos = vector3d(m.GetTranslate());
	out.xaxis = vector3d(m[0], m[1], m[2]).Normalized();
	out.yaxis = vector3d(m[4], m[5], m[6]).Normalized();
	out.zaxis = vector3d(m[8], m[9], m[10]).Normalized();
	return true;
}

int32_t SpaceStationType::DockStageMotion(int32_t stage)
{
	switch (DockStage(stage)) {
	case DockStage::CLEARANCE_GRANTED:
	case DockStage::LEAVE:
	case DockStage::APPROACH1:
	case DockStage::APPROACH2:
		return 0;
	case DockStage::TOUCHDOWN:
	case DockStage::LEVELING:
	case DockStage::REPOSITION:
	case DockStage::JUST_DOCK:
		return 1;
	// Stages with a transform of their own come back unchanged, such as 6 for DOCK_ANIMATION_2 or
	// 14 for DOCKED. NONE and MANUAL also land here and return 0 and 1, the same values as the two
	// groups above.
	default:
		return stage;
	}
}
