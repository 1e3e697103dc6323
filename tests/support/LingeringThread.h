#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

// The program kolvar_lingering_thread, built beside the tests
// (tests/platform/LingeringThread.cpp): its main thread exits while a second
// thread keeps a listening socket until a gate file exists.
std::string LingeringThreadProgram();

// Waits until the process `pid` listens on 127.0.0.1:`port` and its main
// thread has exited (its /proc stat reads Z); false after `timeoutMs`.
bool WaitForMainThreadExit(pid_t pid, int port, int timeoutMs = 30000);

}  // namespace testing_support
