#pragma once
// Intrusive, thread-safe reference counting for shared engine objects.
//
// Jobs take and drop references on worker threads, so the count is atomic; the object itself is
// not locked. The thread whose drop takes the count from 1 to 0 deletes the object.

#include "core/LuaWrappable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

class RefCounted : public LuaWrappable {
public:
	RefCounted() :
		m_refCount(0) {}
	// A copy is a new object: it starts without holders of its own.
	RefCounted(const RefCounted &) :
		m_refCount(0) {}
	RefCounted &operator=(const RefCounted &) { return *this; }
	virtual ~RefCounted() {}

	void IncRefCount() const { m_refCount.fetch_add(1, std::memory_order_relaxed); }
	// n references in one atomic operation, for a thread about to hand out many (each of which
	// would otherwise contend for the count's cache line with other threads doing the same).
	void IncRefCount(int32_t n) const { m_refCount.fetch_add(n, std::memory_order_relaxed); }
	void DecRefCount() const
	{
		// acq_rel: every write made by other holders before they dropped their reference must be
		// visible to the destructor.
		if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
			delete this;
	}
	// Takes a reference only while the object is still held by someone: false once the count has
	// reached 0 (the object is being deleted). For tables of plain pointers read from other threads.
	bool TryIncRefCount() const
	{
		int32_t n = m_refCount.load(std::memory_order_relaxed);
		while (n > 0)
			if (m_refCount.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed))
				return true;
		return false;
	}
	int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

private:
	mutable std::atomic<int32_t> m_refCount;
};

// Holds one reference to a RefCounted object (or none when null).
template <typename T>
class RefCountedPtr {
public:
	RefCountedPtr() :
		m_ptr(nullptr) {}
	RefCountedPtr(std::nullptr_t) :
		m_ptr(nullptr) {}
	RefCountedPtr(T *p) :
		m_ptr(p) { Acquire(); }
	RefCountedPtr(const RefCountedPtr &other) :
		m_ptr(other.m_ptr) { Acquire(); }
	RefCountedPtr(RefCountedPtr &&other) noexcept :
		m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
	template <typename U>
	RefCountedPtr(const RefCountedPtr<U> &other) :
		m_ptr(other.Get())
	{
		Acquire();
	}
	~RefCountedPtr() { Release(); }

	// Holds a reference the caller has already counted (see RefCounted::IncRefCount(n)).
	static RefCountedPtr Adopt(T *p)
	{
		RefCountedPtr adopted;
		adopted.m_ptr = p;
		return adopted;
	}

	RefCountedPtr &operator=(const RefCountedPtr &other)
	{
		Reset(other.m_ptr);
		return *this;
	}
	RefCountedPtr &operator=(RefCountedPtr &&other) noexcept
	{
		if (this != &other) {
			T *old = m_ptr;
			m_ptr = other.m_ptr;
			other.m_ptr = nullptr;
			if (old) old->DecRefCount();
		}
		return *this;
	}
	RefCountedPtr &operator=(T *p)
	{
		Reset(p);
		return *this;
	}

	// Takes the new reference before dropping the old one, so that resetting to the object already
	// held never deletes it.
	void Reset(T *p = nullptr)
	{
		if (p) p->IncRefCount();
		T *old = m_ptr;
		m_ptr = p;
		if (old) old->DecRefCount();
	}

	T *Get() const { return m_ptr; }
	bool Valid() const { return m_ptr != nullptr; }
	explicit operator bool() const { return m_ptr != nullptr; }
	T *operator->() const { return m_ptr; }
	T &operator*() const { return *m_ptr; }

	template <typename U>
	bool operator==(const RefCountedPtr<U> &other) const
	{
		return m_ptr == other.Get();
	}
	bool operator==(const T *p) const { return m_ptr == p; }
	bool operator==(std::nullptr_t) const { return m_ptr == nullptr; }
	template <typename U>
	bool operator<(const RefCountedPtr<U> &other) const
	{
		return m_ptr < other.Get();
	}

private:
	void Acquire()
	{
		if (m_ptr) m_ptr->IncRefCount();
	}
	void Release()
	{
		if (m_ptr) m_ptr->DecRefCount();
	}

	T *m_ptr;
};
