/*
 * Collects bindings looked up by id for the manager's stack, falling back to the shared null
 * bindings when manager is null.
 */
#include "input/InputFrame.h"

#include "input/InputManager.h"

namespace Input {

	InputFrame::InputFrame(Manager *manager, bool modal, const std::string &name) :
		manager(manager), modal(modal), name(name) {}

	InputFrame::~InputFrame()
	{
		// The manager sets this to null if it is destroyed first.
		if (manager)
			manager->ForgetInputFrame(this);
	}

	InputBindings::Action *InputFrame::AddAction(const std::string &id)
	{
		InputBindings::Action *action = manager ? manager->GetActionBinding(id) : Manager::NullAction();
		actions.push_back(action);
		return action;
	}

	InputBindings::Axis *InputFrame::AddAxis(const std::string &id)
	{
		InputBindings::Axis *axis = manager ? manager->GetAxisBinding(id) : Manager::NullAxis();
		axes.push_back(axis);
		return axis;
	}

} // namespace Input
