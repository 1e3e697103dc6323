// The main function of every test program: an application object on the
// offscreen platform, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/Application.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::testing::InitGoogleTest(&argc, argv);
  vcl::TApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
