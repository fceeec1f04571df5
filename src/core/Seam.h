#pragma once
// Seams: the hooks, services and sources that a library leaves for a program above it to fill.
//
// A lower library cannot call the game or the editor, so where it needs them it declares a seam
// and the program fills it at start-up. Every seam is one named object, registered for the life
// of the process, that knows whether it is filled, by whom, and which programs need it: at the
// end of its start-up a program asks for the empty seams it needs (Seams::CheckFilled) and logs
// each as an error naming it, so a feature left dead by a missing filler shows at once instead of
// when a player reaches it.
//
// A seam that no program needs (filled only by the editor, or only by tests, or optional with a
// default) says so where it is declared, in its note.
//
// Seams are declared at namespace scope (or as members of an object that lives as long as the
// process) and used from the main thread.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace Seams {
	// The programs that may need a seam (bit flags).
	enum Program : unsigned {
		None = 0,
		Game = 1 << 0,
		Editor = 1 << 1,
	};
} // namespace Seams

class SeamBase {
public:
	// name: what the seam is, as the code calls it ("LuaGameHooks.isRunning"); requiredBy: the
	// programs that must fill it; note: who fills it otherwise, for a seam no program needs.
	SeamBase(const char *name, unsigned requiredBy, const char *note = "");
	virtual ~SeamBase();
	SeamBase(const SeamBase &) = delete;
	SeamBase &operator=(const SeamBase &) = delete;

	const char *GetName() const { return m_name; }
	unsigned GetRequiredBy() const { return m_requiredBy; }
	const char *GetNote() const { return m_note; }
	// Who filled it ("" while empty).
	const std::string &GetFiller() const { return m_filler; }
	virtual bool IsFilled() const = 0;

protected:
	void SetFiller(const char *filler) { m_filler = filler ? filler : ""; }

private:
	const char *m_name;
	unsigned m_requiredBy;
	const char *m_note;
	std::string m_filler;
};

namespace Seams {
	// Every seam of the process, in the order of registration.
	std::vector<const SeamBase *> All();
	// The seams that program needs and nobody filled, sorted by name.
	std::vector<const SeamBase *> Empty(Program program);
	// Logs an error naming each empty seam that program needs (programName says which program
	// looked), or one line saying they are all filled; returns the empty ones' names, sorted.
	std::vector<std::string> CheckFilled(Program program, const char *programName);
} // namespace Seams

// A seam that is a function: a hook the library calls, or a source it reads a "current" object
// from. Empty until filled; calling an empty seam is the caller's fault (test it first).
template <typename Signature>
class Seam;

template <typename R, typename... Args>
class Seam<R(Args...)> : public SeamBase {
public:
	using Function = std::function<R(Args...)>;
	using SeamBase::SeamBase;

	// filler names who fills it ("Kx::InstallServices").
	void Fill(const char *filler, Function function)
	{
		m_function = std::move(function);
		SetFiller(m_function ? filler : "");
	}
	void Clear()
	{
		m_function = nullptr;
		SetFiller("");
	}
	// For a hook that several layers add a step to: runs what was there, then next. The fillers
	// are listed in order.
	void Then(const char *filler, Function next) requires std::is_void_v<R>
	{
		if (!next)
			return;
		Function before = std::move(m_function);
		std::string fillers = GetFiller();
		const std::string last = fillers.substr(fillers.rfind(", ") == std::string::npos ? 0 : fillers.rfind(", ") + 2);
		if (fillers.empty())
			fillers = filler;
		else if (last != filler)
			fillers += std::string(", ") + filler;
		m_function = [before = std::move(before), next = std::move(next)](Args... args) {
			if (before)
				before(args...);
			next(args...);
		};
		SetFiller(fillers.c_str());
	}

	bool IsFilled() const override { return bool(m_function); }
	explicit operator bool() const { return IsFilled(); }
	R operator()(Args... args) const { return m_function(std::forward<Args>(args)...); }
	// The function, or fallback's result when empty.
	template <typename T>
	R Or(T &&fallback, Args... args) const
	{
		return m_function ? m_function(std::forward<Args>(args)...) : R(std::forward<T>(fallback));
	}

private:
	Function m_function;
};

// A seam that is an object a program hands down (its renderer, its job queue): null until filled.
// It reads as the pointer it holds.
template <typename T>
class SeamObject : public SeamBase {
public:
	using SeamBase::SeamBase;

	void Fill(const char *filler, T *object)
	{
		m_object = object;
		SetFiller(object ? filler : "");
	}
	void Clear() { Fill("", nullptr); }

	bool IsFilled() const override { return m_object != nullptr; }
	T *Get() const { return m_object; }
	operator T *() const { return m_object; }
	T *operator->() const { return m_object; }

private:
	T *m_object = nullptr;
};
