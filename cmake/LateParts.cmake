# The program takes its heavy parts (curl, Botan, GStreamer and what they pull in) from a module it
# opens after its first frame (platform/late_parts.h); tests and benchmarks link them straight in.
# talvenne_late_part(<light> <direct> <forwarders.cpp>): whatever links <light> also links <direct>,
# or, when the final target has the TALVENNE_LATE_PARTS property set, <light>_late, built from the
# source given, whose functions find the same parts in the module. On Windows <direct> always.
include(GNUInstallDirs)
function(talvenne_late_part light direct forwarders)
  if(WIN32)
    target_link_libraries(${light} INTERFACE ${direct})
    return()
  endif()
  add_library(${light}_late STATIC ${forwarders})
  target_link_libraries(${light}_late PUBLIC ${light} PRIVATE talvenne_late_parts talvenne_warnings)
  target_link_libraries(${light} INTERFACE "$<IF:$<BOOL:$<TARGET_PROPERTY:TALVENNE_LATE_PARTS>>,${light}_late,${direct}>")
endfunction()
