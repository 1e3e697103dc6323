#include "dbserver/ServiceStatus.h"

#include "platform/service/ServiceReporter.h"

namespace dbserver {

bool ServiceStatus::Report(std::uint32_t state) {
  using namespace platform::service;
  if (!name_) return true;
  const bool pending = state == kStartPending || state == kStopPending;
  checkPoint_ = pending && state == state_ ? checkPoint_ + 1 : (pending ? 1 : 0);
  state_ = state;
  constexpr std::uint32_t kWaitHintMs = 10000;
  return ReportServiceStatus(*name_, state, checkPoint_, pending ? kWaitHintMs : 0);
}

}  // namespace dbserver
