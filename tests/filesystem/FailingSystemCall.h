#pragma once
// Makes one system call fail with a chosen error for the rest of the process, through a seccomp
// filter: the kernel answers the call with the error and runs nothing. For the failures a test
// cannot bring about otherwise (a full disk; permissions, which root passes): call it only in a
// child process (TestSupport::RunInChild), since nothing takes the filter off again.

#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

namespace TestSupport {

	// True when the filter is in place: from now on syscall number nr fails with error.
	inline bool FailSystemCall(long nr, int error)
	{
		sock_filter filter[] = {
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 1),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		};
		sock_fprog program = { static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter };
		return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
	}

} // namespace TestSupport
