/*
 * Drives a ModalStack through single headless frames and follows its dialogs from Push to removal.
 * Update draws the dialogs, and one that was closed becomes Ready in that update but leaves the
 * stack only in the next, which is why the tests run two frames after Close. The tests keep their
 * own references, so a dialog can still be asked about its state after the stack has dropped it.
 */
#include "support/ImGuiHeadless.h"

#include "editor/ActionRegistry.h"
#include "editor/ModalStack.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Editor;

namespace {

	// Counts how often its contents are drawn and can run a callback from inside that drawing,
	// which lets a test change the stack in the middle of an update.
	class Dialog : public Modal {
	public:
		explicit Dialog(const char *title) :
			Modal(nullptr, title, false) {}
		int contents = 0;
		std::function<void()> onContents;

		ImGuiWindow *Window() const { return ImGui::FindWindowByName(m_title); }
		// The id is 0 until the dialog has been given one. AnyPopupLevel makes ImGui search the
		// whole popup stack, so a dialog is found wherever it lies in it.
		bool IsOpen() const { return m_id != 0 && ImGui::IsPopupOpen(m_id, ImGuiPopupFlags_AnyPopupLevel); }

	protected:
		void DrawContents() override
		{
			contents++;
			if (onContents)
				onContents();
		}
	};

	// The popup window of a dialog: the popup's own name in ImGui is the title.
	ImGuiWindow *FindPopupWindow(const char *title)
	{
		for (ImGuiWindow *w : GImGui->Windows)
			if ((w->Flags & ImGuiWindowFlags_Modal) && std::string(w->Name).find(title) != std::string::npos)
				return w;
		return nullptr;
	}

} // namespace

TEST(ModalStack, DialogsPushedTogetherStayOpenWithTheNewestOnTop)
{
	ImGuiHeadless ui;
	ModalStack stack;
	RefCountedPtr<Dialog> lower(new Dialog("Lower")), upper(new Dialog("Upper"));
	stack.Push(lower);
	stack.Push(upper);
	EXPECT_FALSE(lower->Ready()); // pushed, never drawn: not ready, and kept
	ui.Frame([&] { stack.Update(); });
	ui.Frame([&] { stack.Update(); });
	ASSERT_EQ(stack.Size(), 2u);
	EXPECT_TRUE(lower->IsOpen());
	EXPECT_TRUE(upper->IsOpen());
	EXPECT_EQ(lower->contents, 2);
	EXPECT_EQ(upper->contents, 2);
	// The newest dialog is the top-most modal: it is the one that takes the input.
	ASSERT_NE(FindPopupWindow("Upper"), nullptr);
	EXPECT_EQ(ImGui::GetTopMostPopupModal(), FindPopupWindow("Upper"));

	// Closing the upper one drops it at the next update; the lower one stays and keeps drawing.
	upper->Close();
	ui.Frame([&] { stack.Update(); });
	EXPECT_TRUE(upper->Ready());
	ui.Frame([&] { stack.Update(); });
	ASSERT_EQ(stack.Size(), 1u);
	EXPECT_EQ(stack.Top(), lower.Get());
	EXPECT_TRUE(lower->IsOpen());
	// Two frames with both dialogs open and two more since Close make 4. The upper one stays at 2,
	// because a closing draw shows no contents.
	EXPECT_EQ(lower->contents, 4);
	EXPECT_EQ(upper->contents, 2);

	lower->Close();
	ui.Frame([&] { stack.Update(); });
	ui.Frame([&] { stack.Update(); });
	EXPECT_TRUE(stack.Empty());
	EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

TEST(ModalStack, ClosingALowerDialogClosesTheOnesOverIt)
{
	ImGuiHeadless ui;
	ModalStack stack;
	RefCountedPtr<Dialog> lower(new Dialog("Lower")), upper(new Dialog("Upper"));
	stack.Push(lower);
	stack.Push(upper);
	ui.Frame([&] { stack.Update(); });
	// Only the lower dialog is closed by hand. The upper popup was opened over it and goes with
	// it, so both end up Ready.
	lower->Close();
	ui.Frame([&] { stack.Update(); });
	ui.Frame([&] { stack.Update(); });
	EXPECT_TRUE(lower->Ready());
	EXPECT_TRUE(upper->Ready());
	EXPECT_TRUE(stack.Empty());
}

TEST(ModalStack, ADialogMayPushAnotherWhichOpensOverItNextFrame)
{
	ImGuiHeadless ui;
	ModalStack stack;
	RefCountedPtr<Dialog> question(new Dialog("Question")), confirm(new Dialog("Confirm"));
	question->onContents = [&] {
		// The counter is raised before the callback runs, so it is 1 in the first draw and the
		// second dialog is pushed just once. That push happens while Update is at work, and the
		// new dialog is first drawn in the next frame.
		if (question->contents == 1)
			stack.Push(confirm);
	};
	stack.Push(question);
	ui.Frame([&] { stack.Update(); });
	EXPECT_EQ(stack.Size(), 2u);
	EXPECT_EQ(confirm->contents, 0);
	ui.Frame([&] { stack.Update(); });
	EXPECT_EQ(confirm->contents, 1);
	EXPECT_TRUE(question->IsOpen());
	EXPECT_TRUE(confirm->IsOpen());
}

TEST(ModalStack, ShortcutsWaitWhileADialogIsOpen)
{
	ImGuiHeadless ui;
	ModalStack stack;
	ActionRegistry reg;
	int saved = 0;
	reg.BeginGroup("File");
	reg.AddAction({ "Save", "Save", ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S, {}, [&] { saved++; } });
	reg.EndGroup();
	// As in the editor: the mode processes its shortcuts, the application updates the dialogs.
	auto frame = [&] {
		// Shortcuts are processed before the dialogs are drawn. The dialog therefore needs one
		// full frame of its own before the first press, or it would not be open yet when the keys
		// are read.
		reg.ProcessShortcuts();
		stack.Update();
	};
	const ImGuiCompat::KeyChord save = ImGuiCompat::Mod_Ctrl | ImGuiCompat::Key_S;
	// Holds the keys for one frame and releases them in the next, so that a later call counts as a
	// new press.
	auto press = [&] {
		ui.SetChordDown(save, true);
		ui.Frame(frame);
		ui.SetChordDown(save, false);
		ui.Frame(frame);
	};

	RefCountedPtr<Dialog> dialog(new Dialog("Unsaved"));
	stack.Push(dialog);
	ui.Frame(frame);
	press();
	EXPECT_EQ(saved, 0);

	dialog->Close();
	ui.Frame(frame);
	ui.Frame(frame);
	ASSERT_TRUE(stack.Empty());
	press();
	EXPECT_EQ(saved, 1);
}
