#pragma once

// Tests and benchmarks watch the real program start: when the environment
// variable KOLVAR_STARTUP_PROBE names a file, the program writes into it, once
// its message loop runs with the main window shown, the monotonic time
// ("shown <ns>") and a line per visible top-level window ("window <object
// name>\t<title>"), and then ends normally. Without the variable nothing
// happens.
void ArmStartupProbe();
