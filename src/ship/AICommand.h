#pragma once
// The commands of computer-flown ships and missiles. A ship holds at most one current command; a
// command may run one child of its own (a fly-to runs a fly-around detour, and so on). The ship's
// AI step runs the current command once per physics step; the command reads the bodies involved
// and sets the thruster states of the body's Propulsion, and answers true when it has ended.
// Commands save themselves under "ai_command", each level beside its "common_ai_command", and
// come back through AICommand::LoadFromJson and PostLoadFixup.

#include "core/Json.h"
#include "core/vector3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Body;
class DynamicBody;
class Propulsion;
class Ship;
class Space;

// enum-table values in scripts/generate/enum-tables.txt: ShipAICmdName
enum class ShipAICmdName : int32_t {
	CMD_NONE = 0,
	CMD_DOCK = 1,
	CMD_FLYTO = 2,
	CMD_FLYAROUND = 3,
	CMD_KILL = 4,
	CMD_KAMIKAZE = 5,
	CMD_HOLDPOSITION = 6,
	CMD_FORMATION = 7,
};

// The message a command leaves on its body (enum table "ShipAIError").
enum class ShipAIError : int32_t {
	NONE = 0,
	GRAV_TOO_HIGH = 1,
	REFUSED_PERM = 2,
	PRESS_TOO_HIGH = 3,
	ORBIT_IMPOSSIBLE = 4,
};

// The table name of a message ("NONE" for a value the table does not know).
const char *ShipAIErrorName(int32_t message);

class AICommand {
public:
	// A saved chain nests one level per child; a deeper one is taken as corrupt rather than read
	// by unbounded recursion. No command builds chains of more than three.
	static constexpr int kMaxSavedDepth = 16;
	// The size of a status text buffer, terminator included.
	static constexpr size_t kStatusTextSize = 256;

	// A command for body (the body's AI message is reset to NONE).
	AICommand(DynamicBody *body, ShipAICmdName name);
	virtual ~AICommand();
	AICommand(const AICommand &) = delete;
	AICommand &operator=(const AICommand &) = delete;

	// One step; true when the command has ended (the owner then deletes it).
	virtual bool TimeStepUpdate() = 0;
	// The child's status text, else "AI state unknown".
	virtual std::string GetStatusText() const;
	// Writes the command's object into obj["ai_command"]: the common part (with the child's
	// object), then the command's own members.
	void SaveToJson(Json &obj, Space *space);
	// Resolves the saved indexes once Space has rebuilt its bodies.
	virtual void PostLoadFixup(Space *space);
	// Whether this command and every child of it fly body. A saved chain names its body by
	// number at each level: one that names another (or none) is not the holder's to run, and
	// would fly a body that drops no order of this one when it goes.
	bool Flies(const DynamicBody *body) const;
	// A body leaves Space; commands holding it as their target forget it.
	virtual void OnDeleted(const Body *removedBody);
	// The frames of the world the body was in are deleted while it lives on (a ship its cloud
	// carries through the player's jump, the player itself): commands forget the frame numbers
	// they hold, which would name frames of the next world or none at all.
	virtual void OnFramesDeleted();
	// The body this command attacks, null for commands that attack nothing.
	virtual const Body *GetAttackTarget() const { return nullptr; }
	bool IsAttacking() const { return GetAttackTarget() != nullptr; }

	ShipAICmdName GetType() const { return m_cmdName; }
	DynamicBody *GetBody() const { return m_dBody; }
	AICommand *GetChild() const { return m_child.get(); }
	bool IsFlyTo() const { return m_isFlyTo; }

	// The command saved in a ship's (or missile's, or parent command's common) object, or null
	// without an "ai_command" member or for an unknown "command_name". Throws
	// SavedGameCorruptException for a member that is missing or of the wrong kind, and for a
	// chain deeper than kMaxSavedDepth.
	static AICommand *LoadFromJson(const Json &obj, int depth = 0);

protected:
	// The loading constructor: reads "common_ai_command" of aiObj (the command's own object).
	AICommand(const Json &aiObj, ShipAICmdName name, int depth);
	// The command's own members, into its object.
	virtual void SaveMembersToJson(Json &aiObj, Space *space) {}
	// False for commands whose child is a detour the steps rebuild after loading: the child is
	// dropped when the command is saved.
	virtual bool SavesChild() const { return true; }
	// Steps the child (clearing its is-fly-to flag first); true when there is none or it ended
	// (it is then deleted).
	bool ProcessChild();
	void SetChild(AICommand *child) { m_child.reset(child); }
	void LookUpPropulsion();

	DynamicBody *m_dBody = nullptr;
	Propulsion *m_prop = nullptr;
	std::unique_ptr<AICommand> m_child;
	bool m_isFlyTo = false;
	ShipAICmdName m_cmdName = ShipAICmdName::CMD_NONE;
	uint32_t m_dBodyIndex = 0; // between loading and the fix-up
};

// Readers of saved command members: a missing member or one of the wrong kind is
// SavedGameCorruptException naming the member.
namespace AISaved {
	const Json &Member(const Json &obj, const char *key);
	double Number(const Json &obj, const char *key);
	int64_t Integer(const Json &obj, const char *key);
	uint32_t Index(const Json &obj, const char *key);
	bool Boolean(const Json &obj, const char *key);
	// A vector in its text form, or null for the zero vector (as it is written).
	vector3d Vector(const Json &obj, const char *key);
} // namespace AISaved
