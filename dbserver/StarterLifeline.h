#pragma once

namespace dbserver {

// The lifeline that the program's starter gave it (platform/Lifeline.h), or
// -1 when there is none or the descriptor named is not a pipe. The descriptor
// moves to one that no program started from here inherits, and the variable
// that named it is removed, so that the server never holds the lifeline.
// Call it first, before other descriptors are opened or threads started.
int TakeStarterLifeline();

// Whether the starter is gone: the lifeline reports its end (a read gives
// nothing). Only meaningful once poll() found the descriptor readable.
bool StarterGone(int lifeline);

}  // namespace dbserver
