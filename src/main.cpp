// Talvenne: start-up and shutdown.
#include "base/log.h"

int main() {
  talvenne::log::setup_logging();
  talvenne::log::logger(talvenne::log::main_target)->info("talvenne {} starting", "0.1.0");
  return 0;
}
