// The AI command base: its saved form, the factory that rebuilds a saved chain, and child
// stepping.

#include "ship/AICommand.h"

#include "core/EnumTables.h"
#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "ship/Propulsion.h"
#include "ship/ShipAICmd.h"
#include "world/BodyComponent.h"
#include "world/DynamicBody.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cstring>

const char *ShipAIErrorName(int32_t message)
{
	for (const EnumTable *t = ENUM_TABLES; t->name; ++t) {
		if (std::strcmp(t->name, "ShipAIError") != 0)
			continue;
		for (const EnumItem *item = t->first; item->name; ++item)
			if (item->value == message)
				return item->name;
		// The table is found but does not list the value: the scan ends here and the function
		// falls through to "NONE".
		break;
	}
	return "NONE";
}

namespace AISaved {

	// The result is a reference into obj, so it lasts only as long as the document it was read
	// from. The readers below go through here first, so they only have to check the kind of the
	// value.
	const Json &Member(const Json &obj, const char *key)
	{
		if (!obj.is_object())
			throw SavedGameCorruptException(std::string("ai_command: not an object where \"") + key + "\" was expected");
		auto it = obj.find(key);
		if (it == obj.end())
			throw SavedGameCorruptException(std::string("ai_command: missing \"") + key + "\"");
		return *it;
	}

	double Number(const Json &obj, const char *key)
	{
		const Json &v = Member(obj, key);
		if (!v.is_number())
			throw SavedGameCorruptException(std::string("ai_command: \"") + key + "\" is not a number");
		return v.get<double>();
	}

	int64_t Integer(const Json &obj, const char *key)
	{
		const Json &v = Member(obj, key);
		// True for signed and unsigned whole numbers alike, so a negative value passes; a number
		// stored as floating point, such as 2.0, is refused.
		if (!v.is_number_integer())
			throw SavedGameCorruptException(std::string("ai_command: \"") + key + "\" is not an integer");
		return v.get<int64_t>();
	}

	uint32_t Index(const Json &obj, const char *key)
	{
		const Json &v = Member(obj, key);
		// The parser stores whole numbers from zero up as unsigned, so -1 fails the first test.
		// The second refuses 4294967296 and above, which the cast below would wrap round to a
		// small index that names another body.
		if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX)
			throw SavedGameCorruptException(std::string("ai_command: \"") + key + "\" is not a 32-bit index");
		return uint32_t(v.get<uint64_t>());
	}

	bool Boolean(const Json &obj, const char *key)
	{
		const Json &v = Member(obj, key);
		if (!v.is_boolean())
			throw SavedGameCorruptException(std::string("ai_command: \"") + key + "\" is not a boolean");
		return v.get<bool>();
	}

	vector3d Vector(const Json &obj, const char *key)
	{
		const Json &v = Member(obj, key);
		if (!v.is_string() && !v.is_null())
			throw SavedGameCorruptException(std::string("ai_command: \"") + key + "\" is not a vector");
		vector3d out;
		JsonUtils::JsonToVector(out, v);
		return out;
	}

} // namespace AISaved

AICommand::AICommand(DynamicBody *body, ShipAICmdName name) :
	m_dBody(body),
	m_cmdName(name)
{
	if (m_dBody)
		m_dBody->SetAIMessage(int32_t(ShipAIError::NONE));
	LookUpPropulsion();
}

// The body is known only by its index until PostLoadFixup runs, so m_dBody and m_prop stay null
// here.
AICommand::AICommand(const Json &aiObj, ShipAICmdName name, int depth) :
	m_cmdName(name)
{
	const Json &common = AISaved::Member(aiObj, "common_ai_command");
	m_dBodyIndex = AISaved::Index(common, "index_for_body");
	m_isFlyTo = AISaved::Boolean(common, "is_flyto");
	// A child is nested inside its parent's common object. Each level passes depth + 1, which is
	// how LoadFromJson can bound the recursion; without a saved child the result is null.
	m_child.reset(LoadFromJson(common, depth + 1));
}

AICommand::~AICommand() = default;

// Goes by m_dBody, so it finds nothing in a loaded command until PostLoadFixup has resolved the
// index.
void AICommand::LookUpPropulsion()
{
	m_prop = m_dBody ? BodyComponentDB::GetComponent<Propulsion>(m_dBody) : nullptr;
}

std::string AICommand::GetStatusText() const
{
	return m_child ? m_child->GetStatusText() : std::string("AI state unknown");
}

void AICommand::SaveToJson(Json &obj, Space *space)
{
	// This drops the child of the running command too, not just its saved copy: its next steps
	// start without the detour.
	if (!SavesChild())
		m_child.reset();
	Json common = Json::object();
	common["command_name"] = uint32_t(m_cmdName);
	// Index 0 stands for no body, and PostLoadFixup turns it back into null.
	common["index_for_body"] = space ? space->GetIndexForBody(m_dBody) : 0u;
	common["is_flyto"] = m_isFlyTo;
	if (m_child)
		m_child->SaveToJson(common, space);
	Json aiObj = Json::object();
	aiObj["common_ai_command"] = std::move(common);
	SaveMembersToJson(aiObj, space);
	obj["ai_command"] = std::move(aiObj);
}

void AICommand::PostLoadFixup(Space *space)
{
	// An index that leads to some other kind of body also ends as null, through the cast.
	m_dBody = m_dBodyIndex ? dynamic_cast<DynamicBody *>(space->GetBodyByIndex(m_dBodyIndex)) : nullptr;
	if (m_child)
		m_child->PostLoadFixup(space);
}

bool AICommand::Flies(const DynamicBody *body) const
{
	for (const AICommand *c = this; c; c = c->m_child.get()) {
		if (c->m_dBody != body)
			return false;
	}
	return true;
}

void AICommand::OnDeleted(const Body *removedBody)
{
	if (m_child)
		m_child->OnDeleted(removedBody);
}

void AICommand::OnFramesDeleted()
{
	if (m_child)
		m_child->OnFramesDeleted();
}

// For the calling step, false means the child is still at work and true means the command may act
// itself. The child goes as soon as it ends, so later calls return true at once.
bool AICommand::ProcessChild()
{
	if (!m_child)
		return true;
	m_child->m_isFlyTo = false;
	if (!m_child->TimeStepUpdate())
		return false;
	m_child.reset();
	return true;
}

// The caller owns the result. The member test comes before the depth test so that a chain of
// exactly 16 levels loads: its last command, at depth 15, looks for a child at depth 16, finds
// none and gets null instead of an exception.
AICommand *AICommand::LoadFromJson(const Json &obj, int depth)
{
	if (!obj.is_object() || !obj.contains("ai_command"))
		return nullptr;
	if (depth >= kMaxSavedDepth)
		throw SavedGameCorruptException("ai_command: the saved command chain is nested too deeply");
	const Json &aiObj = obj["ai_command"];
	const Json &common = AISaved::Member(aiObj, "common_ai_command");
	switch (AISaved::Integer(common, "command_name")) {
	case int64_t(ShipAICmdName::CMD_DOCK): return new AICmdDock(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_FLYTO): return new AICmdFlyTo(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_FLYAROUND): return new AICmdFlyAround(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_KILL): return new AICmdKill(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_KAMIKAZE): return new AICmdKamikaze(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_HOLDPOSITION): return new AICmdHoldPosition(aiObj, depth);
	case int64_t(ShipAICmdName::CMD_FORMATION): return new AICmdFormation(aiObj, depth);
	default: return nullptr;
	}
}
