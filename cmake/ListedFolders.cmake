# talvenne_require_listed(<dir> <folder>...): fails the configure when a folder of <dir> has a
# CMakeLists.txt but is not among the folders given, so an explicit list of modules or test folders
# cannot silently leave a new one out (adding a listed folder that is missing fails on its own).
function(talvenne_require_listed dir)
  file(GLOB present RELATIVE ${dir} ${dir}/*/CMakeLists.txt)
  foreach(file IN LISTS present)
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder IN_LIST ARGN)
      message(FATAL_ERROR "${dir}/${folder} has a CMakeLists.txt but is not in the list of folders there")
    endif()
  endforeach()
endfunction()
