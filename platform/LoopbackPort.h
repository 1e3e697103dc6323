#pragma once

namespace platform {

// Whether a server could listen on 127.0.0.1:port now: no other socket holds
// the port there (a server listening on every address included). A port in
// the wait after a closed connection counts as free, as servers reuse it.
bool LoopbackPortFree(int port);

}  // namespace platform
