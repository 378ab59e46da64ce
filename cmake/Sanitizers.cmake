# TALVENNE_SANITIZE=address,undefined builds every target of this tree with those sanitizers
# (scripts/test-sanitizers does, in a build folder of its own). A report stops the process: no
# recovering and carrying on, so a test with a report fails.
set(TALVENNE_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")
if(TALVENNE_SANITIZE)
  add_compile_options(-fsanitize=${TALVENNE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${TALVENNE_SANITIZE})
endif()
