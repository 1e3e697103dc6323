#pragma once

#include <string>

// Tests and benchmarks watch the real program start: when the environment
// variable KOLVAR_STARTUP_PROBE names a file, the program writes into it, once
// its message loop runs with the main window shown, the monotonic time
// ("shown <ns>") and a line per visible top-level window ("window <object
// name>\t<title>"), and then ends normally. Without the variable nothing
// happens.
void ArmStartupProbe();

// Whether the probe is asked for (the variable names a file).
bool StartupProbeRequested();
// A line that the probe writes before its others (what the start reported).
void AddStartupProbeLine(std::string line);
