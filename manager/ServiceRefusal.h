#pragma once

#include <cstdint>

#include "platform/Cp1251.h"

// What the operator is told when the service layer answers a question about
// the server's service with an error instead of a state.

// Whether GetServiceState's code is a state (1 stopped ... 7 paused) rather
// than an error.
bool IsServiceStateCode(int code);

// The error log's cause for such a code: the query of the service's state was
// refused with it.
AnsiString StateQueryRefusal(int error);

// The box's text for the error: what was refused and how to mend it;
// `retry` ends it ("активизируйте базу данных заново").
AnsiString ServiceRefusalText(std::uint32_t error, const AnsiString& retry);
