#pragma once

#include <cstdint>
#include <string>

// What root trusts of the service registry: a service file that another user
// could have written or replaced would have root start that user's program.
namespace platform::service::registry {

// When the caller is root (euid 0): the registry's folder (links resolved)
// and every folder above it, its lock folder and the entry file `entryFile`
// (each when it exists; "" for none) must belong to root and be writable by
// no other user, by the rule of OnlyRootCanChange. kSuccess, or
// kErrorRegistryUnavailable with the refusal reported (ReportRefusal). Any
// other caller changes nothing that root runs and trusts the registry.
std::uint32_t CheckTrust(const std::string& folder, const std::string& entryFile);

// Where refusals are told: the program's log. Each distinct refusal reaches
// it once a run, however often the registry is asked (the service window asks
// twice a second).
void SetRefusalLog(void (*log)(const std::string& why));
void ReportRefusal(const std::string& why);

}  // namespace platform::service::registry
