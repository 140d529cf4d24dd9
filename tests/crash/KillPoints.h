// Runs a piece of work in a child process and kills it (SIGKILL) just before its k-th system
// call. A killed process leaves behind only what its system calls did, so killing it before
// each system call in turn reaches every state an operation can leave on disk when the process
// dies. The child is traced with ptrace, which stops it at each system call.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelagor::test {

struct ChildRun {
    bool killed = false; // killed before it could finish
    int calls = 0;       // system calls made from begin() on (up to the kill)
    long lastCall = -1;  // number of the system call it was killed at
    int exitCode = -1;   // when it finished: 0 for success
};

inline constexpr int kNeverKill = -1;
inline constexpr int kNoTracing = 97; // exit code of a child that cannot be traced

// Forks; the child runs `work`, which prepares what it needs, calls `begin` where the operation
// under test starts, then runs it. The child ends with _exit (0 on success, 1 when `work`
// throws), so that nothing of the test process runs at its exit. The parent kills it when it
// is about to make the `killAt`-th system call after `begin`, or lets it run to the end.
inline ChildRun runChild(const std::function<void(const std::function<void()>& begin)>& work,
                         int killAt) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int code = 0;
        try {
            work([] {
                // From here on the parent counts the system calls. Without tracing, the stop
                // below would never be seen by the parent: say so and end instead.
                if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
                    std::fprintf(stderr, "child: ptrace: %s\n", std::strerror(errno));
                    ::_exit(kNoTracing);
                }
                ::raise(SIGSTOP);
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 1;
        }
        ::_exit(code);
    }

    ChildRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) { // failed or finished before begin()
        if (WEXITSTATUS(status) == kNoTracing)
            throw std::runtime_error("this system does not let a process trace its child "
                                     "(ptrace), which the kill points need");
        run.exitCode = WEXITSTATUS(status);
        return run;
    }
    if (!WIFSTOPPED(status)) throw std::runtime_error("the child did not stop at begin()");
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
                 reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        throw std::runtime_error("ptrace failed");
    }
    int deliver = 0; // the SIGSTOP of begin() is swallowed
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(deliver)) != 0)
            throw std::runtime_error("ptrace failed");
        deliver = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status)) throw std::runtime_error("the child died of a signal");
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            deliver = WSTOPSIG(status); // a signal of the child's own
            continue;
        }
        __ptrace_syscall_info info{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        if (++run.calls == killAt) {
            run.killed = true;
            run.lastCall = static_cast<long>(info.entry.nr);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return run;
        }
    }
}

} // namespace pelagor::test
