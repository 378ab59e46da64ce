# Our own code builds warning-free; system headers are not ours to fix.
add_library(talvenne_warnings INTERFACE)
target_compile_options(talvenne_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
