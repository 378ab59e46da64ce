# The program takes its heavy parts (curl, GStreamer and what they pull in) from a module it opens
# after its first frame (platform/late_parts.h); tests and benchmarks link them straight in.
# talvenne_late_part(<light> <direct> <forwarder>): whatever links <light> also links <direct>, or
# <forwarder> (which finds the same functions in the module) when the final target has the
# TALVENNE_LATE_PARTS property set.
include(GNUInstallDirs)
function(talvenne_late_part light direct forwarder)
  target_link_libraries(${light} INTERFACE "$<IF:$<BOOL:$<TARGET_PROPERTY:TALVENNE_LATE_PARTS>>,${forwarder},${direct}>")
endfunction()
