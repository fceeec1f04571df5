#pragma once
// The slot of a ship's AI command. The commands themselves (flying to a body, docking, attacking,
// formation flying) come from the AI's library; the ship only holds one, runs it from its
// controller, tells it of removed bodies, saves it and asks whether it attacks.

#include "core/Json.h"

#include <functional>

class Body;
class Ship;
class Space;

class AICommand {
public:
	virtual ~AICommand() = default;
	// One step; true when the command has finished (the ship then drops it).
	virtual bool TimeStepUpdate() = 0;
	// Writes the command under the ship's "ai_command" member.
	virtual void SaveToJson(Json &shipObj, Space *space) = 0;
	virtual void PostLoadFixup(Space *space) {}
	virtual void OnDeleted(const Body *removedBody) {}
	virtual bool IsAttacking() const { return false; }

	// Builds a saved command for a ship from its "ai_command" member; installed by the AI's
	// library. Without one, a saved command cannot be read.
	using Loader = std::function<AICommand *(const Json &aiObj, Ship *ship)>;
	static void SetLoader(Loader loader);
	static const Loader &GetLoader();
};
