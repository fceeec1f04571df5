#pragma once
// One short busy-wait step for spin loops: tells the CPU we are spinning so a hyper-thread sibling
// gets the pipeline and the loop does not flood the memory bus.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#else
#include <thread>
#endif

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
	_mm_pause();
#elif defined(__aarch64__)
	asm volatile("yield" ::
					 : "memory");
#else
	std::this_thread::yield();
#endif
}
