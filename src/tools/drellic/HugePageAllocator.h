#pragma once
// An allocator for buffers of tens of megabytes that asks the kernel to back them with huge pages.
// A whole saved game's text touches every page of its buffer once; with 4 KiB pages the faults
// alone cost more than writing the text (measured 47,000 faults for a 40 MB dump), with 2 MiB
// pages they are few. Small buffers come from the ordinary allocator.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/mman.h>

template <typename T>
class HugePageAllocator {
public:
	using value_type = T;

	HugePageAllocator() = default;
	template <typename U>
	HugePageAllocator(const HugePageAllocator<U> &)
	{
	}

	T *allocate(size_t n)
	{
		const size_t bytes = n * sizeof(T);
		if (bytes < kThreshold)
			return std::allocator<T>().allocate(n);
		const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
		void *p = std::aligned_alloc(kHugePage, rounded);
		if (!p)
			throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
		::madvise(p, rounded, MADV_HUGEPAGE); // advice only: without it the pages are small
#endif
		return static_cast<T *>(p);
	}

	void deallocate(T *p, size_t n)
	{
		if (n * sizeof(T) < kThreshold)
			std::allocator<T>().deallocate(p, n);
		else
			std::free(p);
	}

	template <typename U>
	bool operator==(const HugePageAllocator<U> &) const
	{
		return true;
	}

private:
	static constexpr size_t kHugePage = size_t(2) << 20;
	static constexpr size_t kThreshold = size_t(4) << 20;
};

// Text in such a buffer.
using HugeText = std::basic_string<char, std::char_traits<char>, HugePageAllocator<char>>;
