// Talvenne: start-up and shutdown.
#include "base/log.h"
#include "base/version.h"

int main() {
  talvenne::log::setup_logging();
  talvenne::log::logger(talvenne::log::main_target)->info("talvenne {} starting", talvenne::program_version);
  return 0;
}
