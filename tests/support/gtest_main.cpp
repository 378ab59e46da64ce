// The main of every GoogleTest binary: logging set up as the program does it.
#include <gtest/gtest.h>

#include "base/log.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  talvenne::log::setup_logging();
  return RUN_ALL_TESTS();
}
