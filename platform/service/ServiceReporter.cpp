#include "platform/service/ServiceReporter.h"

namespace platform::service {

// Placeholder until the service registry lands.
bool ReportServiceStatus(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) { return false; }

}  // namespace platform::service
