// Linked into every Windows test program: before the program ends, it waits
// until each of its other threads has finished starting.
//
// GoogleTest on Windows starts a watcher thread the first time a thread-local
// value is made on a thread (SCOPED_TRACE does that, and so does a failing
// assertion). In a short test the program ends a moment later, often while
// that thread is still in its start-up. Wine (8.0) does not survive ending a
// process at that moment: a few ends in a thousand kill the process with
// SIGSEGV inside wine, after every test has passed, and others print "wine
// client error" lines. A program that creates a thread and returns from main
// at once shows the same under wine, without this library or GoogleTest.
//
// A thread that has been suspended and whose context has been read is past
// its start-up: wine hands out the context of a suspended thread only once
// the thread itself has stopped at its suspension point. The wait runs in the
// global environment's tear-down, after the last test.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

namespace {

void waitUntilStarted(DWORD threadId) {
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, threadId);
    if (thread == nullptr) return;  // ended meanwhile
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread, &context);
        ResumeThread(thread);
    }
    CloseHandle(thread);
}

class ThreadsStartedAtEnd : public ::testing::Environment {
  public:
    void TearDown() override {
        const DWORD process = GetCurrentProcessId();
        const DWORD self = GetCurrentThreadId();
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(snapshot, &entry); more;
             more = Thread32Next(snapshot, &entry)) {
            if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
                waitUntilStarted(entry.th32ThreadID);
            }
        }
        CloseHandle(snapshot);
    }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new ThreadsStartedAtEnd);

}  // namespace
