#pragma once

#include <cstdlib>
#include <memory>

#include "platform/vcl/Application.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// What a benchmark's main sets up first: windows on the offscreen platform,
// a service registry of its own (never the machine's), server ports of its
// own (never the product's) and the application object, for the life of the
// object.
class BenchApplication {
 public:
  BenchApplication(int& argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KOLVAR_SERVICE_REGISTRY", registry_.path().c_str(), 1);
    UseReservedServerPorts();
    app_ = std::make_unique<vcl::TApplication>(argc, argv);
  }

 private:
  TempDir registry_{"kolvar-services"};
  std::unique_ptr<vcl::TApplication> app_;
};

}  // namespace testing_support
