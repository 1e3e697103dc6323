#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dbserver {

// The states the program reports to the service layer when it runs as a
// service; does nothing for the plain process.
class ServiceStatus {
 public:
  explicit ServiceStatus(std::optional<std::string> serviceName) : name_(std::move(serviceName)) {}

  bool isService() const { return name_.has_value(); }
  const std::string& name() const { return *name_; }
  std::uint32_t state() const { return state_; }

  // Whether the service layer knows this process as the service's (the
  // leader of its process group), asked without reporting anything.
  bool KnownAsTheService() const;

  // Reports `state`; a repeated pending state advances the check point. False
  // when the service layer refuses the report.
  bool Report(std::uint32_t state);

 private:
  std::optional<std::string> name_;
  std::uint32_t state_ = 0;
  std::uint32_t checkPoint_ = 0;
};

}  // namespace dbserver
