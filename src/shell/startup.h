// Start-up and shutdown: the whole life of the process, in a fixed order.
#pragma once

namespace talvenne::shell {

// The program: 0 on success, 1 (with "Error: " and the error on standard error) on failure.
int run(int argc, char** argv);

}  // namespace talvenne::shell
