#pragma once

#include <mutex>

// The lock of the log writer. It lives for the whole run, so that a log call
// can never meet a lock that does not exist yet or any more.
std::mutex& LogCS();
