// The main function of every test program: an application object on the
// offscreen platform, a service registry and server ports of the program's
// own, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/Application.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Never the machine's own registry of services, nor one that the
  // environment names: the tests create and remove services in it.
  testing_support::TempDir registry("kolvar-services");
  setenv("KOLVAR_SERVICE_REGISTRY", registry.path().c_str(), 1);
  // Never the product's ports: its own server may be running here.
  testing_support::UseReservedServerPorts();
  ::testing::InitGoogleTest(&argc, argv);
  vcl::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
