#pragma once

// The TCP ports on 127.0.0.1 of the product's database servers: the server
// that the service runs and the temporary server of an import. Each can be
// moved by an environment variable (tests and benchmarks run their servers
// beside the product's own this way); a value that is not a port from 1 to
// 65535 is ignored.
namespace platform {

inline constexpr int kDefaultServicePort = 3307;
inline constexpr int kDefaultTemporaryServerPort = 3308;
inline constexpr const char* kServicePortVariable = "KOLVAR_SERVER_PORT";
inline constexpr const char* kTemporaryServerPortVariable = "KOLVAR_TEMPORARY_SERVER_PORT";

// $KOLVAR_SERVER_PORT when it holds a port, else 3307.
int ServicePort();
// $KOLVAR_TEMPORARY_SERVER_PORT when it holds a port, else 3308.
int TemporaryServerPort();

// Reads both variables now; from then on the two functions above answer with
// what they held and read the environment no more. The program calls it on
// its main thread before any other thread starts, so that no thread reads the
// environment beside the main thread's changes of it.
void FixServerPorts();
// Tests: the functions read the variables at each call again.
void UnfixServerPortsForTesting();

}  // namespace platform
