#pragma once

#include <string_view>

namespace dbserver {

// The server's own line saying that it accepts connections, in its exact
// form: "<yyyy-mm-dd> <hh:mm:ss> 0 [Note] <server binary>: ready for
// connections." (the hour padded with a blank). Its other lines quote folder
// and file names, which may hold any words: no part of a line counts.
bool IsReadyLine(std::string_view line, std::string_view serverBinary);

}  // namespace dbserver
