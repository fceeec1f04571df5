/*
 * Groups recorded steps into entries and moves those between an undo and a redo stack. Steps go
 * into the open entry between BeginEntry and EndEntry; these calls nest, and only the outermost
 * pair opens and closes it. Both stacks have their most recently moved entry at the back, and a
 * newly kept entry empties the redo stack.
 */
#include "editor/UndoSystem.h"

#include "core/Log.h"

#include <xxhash.h>

using namespace Editor;

UndoSystem::~UndoSystem()
{
	m_openEntry.reset();
	ClearStack(m_redoStack);
	ClearStack(m_undoStack);
}

void UndoSystem::ClearStack(std::vector<std::unique_ptr<UndoEntry>> &stack)
{
	// Destroys entries from the newest to the oldest, an order that clearing the vector would not
	// promise.
	while (!stack.empty())
		stack.pop_back();
}

void UndoSystem::BeginEntry(std::string_view name)
{
	// A nested call only raises the depth; its name is dropped and its steps join the outer entry.
	if (m_depth++ > 0)
		return;
	m_openEntry = std::make_unique<UndoEntry>();
	m_openEntry->name = InternedString(name);
	m_openEntry->id = ++m_counter;
}

void UndoSystem::AddUndoStep(std::unique_ptr<UndoStep> step)
{
	if (!m_openEntry) {
		// A step outside an entry could never be undone; keeping it would leak into the next entry.
		Log::Warning("Undo step recorded with no undo entry open; it is discarded.");
		return;
	}
	if (step)
		m_openEntry->steps.push_back(std::move(step));
}

void UndoSystem::EndEntry()
{
	if (m_depth == 0) {
		Log::Warning("Undo entry ended without being begun; ignored.");
		return;
	}
	if (--m_depth > 0)
		return;

	std::unique_ptr<UndoEntry> entry = std::move(m_openEntry);
	// One changed step is enough to keep the whole entry, unchanged steps included.
	for (const auto &step : entry->steps) {
		if (step->HasChanged()) {
			m_undoStack.push_back(std::move(entry));
			ClearStack(m_redoStack);
			return;
		}
	}
	// Nothing changed: the entry and its steps go without being undone.
}

void UndoSystem::ResetEntry()
{
	if (!m_openEntry)
		return;
	// Rolls back newest first, so steps that touch the same data unwind correctly. The entry stays
	// open and the depth is untouched, so EndEntry is still due.
	auto &steps = m_openEntry->steps;
	for (auto it = steps.rbegin(); it != steps.rend(); ++it)
		(*it)->Undo();
	while (!steps.empty())
		steps.pop_back();
}

void UndoSystem::Undo()
{
	if (m_undoStack.empty())
		return;
	std::unique_ptr<UndoEntry> entry = std::move(m_undoStack.back());
	m_undoStack.pop_back();
	for (auto it = entry->steps.rbegin(); it != entry->steps.rend(); ++it)
		(*it)->Undo();
	m_redoStack.push_back(std::move(entry));
}

void UndoSystem::Redo()
{
	if (m_redoStack.empty())
		return;
	std::unique_ptr<UndoEntry> entry = std::move(m_redoStack.back());
	m_redoStack.pop_back();
	// Redo runs in recording order, the reverse of Undo.
	for (auto &step : entry->steps)
		step->Redo();
	m_undoStack.push_back(std::move(entry));
}

void UndoSystem::Clear()
{
	m_openEntry.reset();
	m_depth = 0;
	m_counter = 0;
	ClearStack(m_redoStack);
	ClearStack(m_undoStack);
}

const UndoEntry *UndoSystem::GetEntry(size_t index) const
{
	if (index < m_undoStack.size())
		return m_undoStack[index].get();
	// Indices past the undo stack continue into the redo stack, next redo first: with 3 undo and 2
	// redo entries, index 3 gives redo element 1 and index 4 gives element 0.
	index -= m_undoStack.size();
	if (index < m_redoStack.size())
		return m_redoStack[m_redoStack.size() - 1 - index].get();
	return nullptr;
}

uint64_t UndoSystem::GetStateHash() const
{
	// Chains the entry ids, each hash seeding the next, so undoing and then redoing an entry
	// restores the earlier value. Bytes are taken lowest first, whatever the machine's byte order.
	uint64_t hash = kHashSeed;
	for (const auto &entry : m_undoStack) {
		unsigned char bytes[8];
		for (int i = 0; i < 8; i++)
			bytes[i] = uint8_t(entry->id >> (8 * i));
		hash = XXH64(bytes, sizeof(bytes), hash);
	}
	return hash;
}
