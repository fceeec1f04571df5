#pragma once
// A set of actions and axes that a view or controller makes active by pushing it on the input
// manager's frame stack. A modal frame hides the frames below it while it is on the stack.
//
// Subclasses fill actions and axes in RegisterBindings with AddAction and AddAxis, by the ids the
// bindings were registered under with the manager. The frame does not own them.

#include <string>
#include <vector>

namespace InputBindings {
	class Action;
	class Axis;
} // namespace InputBindings

namespace Input {

	class Manager;

	class InputFrame {
	public:
		explicit InputFrame(Manager *manager, bool modal = false, const std::string &name = "");
		// A frame still on the stack leaves it quietly: its held chords are dropped without signals,
		// since the objects listening to them are usually being destroyed along with the frame.
		virtual ~InputFrame();
		InputFrame(const InputFrame &) = delete;
		InputFrame &operator=(const InputFrame &) = delete;

		virtual void RegisterBindings() {}

		// Appends the action (axis) registered under id, or the shared null one for an id that was
		// never registered; returns it.
		InputBindings::Action *AddAction(const std::string &id);
		InputBindings::Axis *AddAxis(const std::string &id);

		std::vector<InputBindings::Action *> actions;
		std::vector<InputBindings::Axis *> axes;
		Manager *manager;
		bool active = false; // on the stack and not hidden by a modal frame above it
		bool modal;
		std::string name;
	};

} // namespace Input
