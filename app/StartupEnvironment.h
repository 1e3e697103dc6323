#pragma once

// Reads, on the main thread before any thread of the start begins, what the
// start's threads would otherwise read from the environment: glibc's getenv
// is not safe beside a setenv or unsetenv on another thread, and the
// application object's X11 plugin removes DESKTOP_STARTUP_ID while it is made,
// as the units' start-up runs beside it. So: the server ports that the
// connection defaults take, and the C library's own first reads, which it
// makes once (the time zone for the log's times, the character set
// converters' search path).
void ReadEnvironmentBeforeThreads();
