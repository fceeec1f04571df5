/*
 * Tests intrusive reference counting and deletion listeners with small classes that report their
 * own destruction through a pointer. A new object starts at count 0, each smart pointer adds one,
 * and the object is deleted when the last one lets go. The reported variables live outside the
 * objects and must outlive them.
 */
#include "core/DeleteEmitter.h"
#include "core/RefCounted.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

	class Counted : public RefCounted {
	public:
		explicit Counted(int *deletions) :
			m_deletions(deletions) {}
		// Counting instead of setting a flag lets the tests tell one deletion from two.
		~Counted() override { ++*m_deletions; }

	private:
		int *m_deletions;
	};

	class Derived : public Counted {
	public:
		using Counted::Counted;
	};

} // namespace

TEST(RefCountedPtr, CopiesMovesAndResetsKeepTheCountRight)
{
	int deletions = 0;
	Counted *raw = new Counted(&deletions);
	EXPECT_EQ(raw->GetRefCount(), 0);
	{
		RefCountedPtr<Counted> a(raw);
		EXPECT_EQ(raw->GetRefCount(), 1);
		{
			RefCountedPtr<Counted> b(a);
			RefCountedPtr<Counted> c;
			c = a;
			EXPECT_EQ(raw->GetRefCount(), 3);
			EXPECT_TRUE(b == c);
		}
		EXPECT_EQ(raw->GetRefCount(), 1);

		// A move hands over the reference: the source is left empty and the count stays at 1.
		RefCountedPtr<Counted> moved(std::move(a));
		EXPECT_FALSE(a.Valid());
		EXPECT_EQ(raw->GetRefCount(), 1);

		RefCountedPtr<Counted> target;
		target = std::move(moved);
		EXPECT_EQ(moved.Get(), nullptr);
		EXPECT_EQ(raw->GetRefCount(), 1);

		// Resetting to the object already held must not delete it in between.
		target.Reset(raw);
		target = target;
		EXPECT_EQ(raw->GetRefCount(), 1);
		EXPECT_EQ(deletions, 0);

		RefCountedPtr<RefCounted> base(target); // converts upwards
		EXPECT_EQ(raw->GetRefCount(), 2);
	}
	EXPECT_EQ(deletions, 1);
}

TEST(RefCountedPtr, AssigningAnotherObjectDropsTheOldOne)
{
	int deletionsA = 0, deletionsB = 0;
	RefCountedPtr<Counted> p(new Counted(&deletionsA));
	// Assigning a raw pointer takes a reference to the new object and releases the old one, which
	// dies here because p was its only holder.
	p = new Derived(&deletionsB); // deleted through the virtual destructor
	EXPECT_EQ(deletionsA, 1);
	p.Reset();
	EXPECT_EQ(deletionsB, 1);
	EXPECT_FALSE(p);
	EXPECT_TRUE(p == nullptr);
}

TEST(RefCountedPtr, ConcurrentHoldersDeleteExactlyOnce)
{
	int deletions = 0;
	{
		RefCountedPtr<Counted> shared(new Counted(&deletions));
		std::vector<std::thread> threads;
		// The lambda captures by value, so each thread has its own reference. As shared also holds
		// one throughout, the count cannot reach 0 inside a thread.
		for (int t = 0; t < 4; ++t)
			threads.emplace_back([shared] {
				for (int i = 0; i < 20000; ++i) {
					RefCountedPtr<Counted> copy(shared);
					copy.Reset();
				}
			});
		for (auto &t : threads)
			t.join();
		// The joined threads have dropped their captured copies. A count other than 1 would mean
		// that an increment or decrement was lost between threads.
		EXPECT_EQ(shared->GetRefCount(), 1);
	}
	EXPECT_EQ(deletions, 1);
}

namespace {

	class Emitter : public DeleteEmitter {
	public:
		explicit Emitter(bool *alive) :
			m_alive(alive) { *m_alive = true; }
		// Runs before the base class destructor, so a listener called from there must not use the
		// derived part of the object.
		~Emitter() override { *m_alive = false; }

	private:
		bool *m_alive;
	};

} // namespace

TEST(DeleteEmitter, ListenersRunInOrderOnDeletion)
{
	std::vector<int> calls;
	bool alive = false;
	Emitter *e = new Emitter(&alive);
	e->onDelete.connect([&] { calls.push_back(1); });
	e->onDelete.connect([&] { calls.push_back(2); });
	EXPECT_TRUE(calls.empty());
	delete e;
	EXPECT_EQ(calls, (std::vector<int> { 1, 2 }));
	EXPECT_FALSE(alive); // the derived destructor ran first
}
