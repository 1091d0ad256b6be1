# Shared helpers: project warning flags and globbing of a folder's sources.

# Warnings for our own code; third-party and generated code does not use this.
function(vireo_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Collects the C and C++ sources under each given folder (recursively) into OUT.
function(vireo_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.cc ${dir}/*.c)
    list(APPEND result ${found})
  endforeach()
  list(SORT result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Keeps the given sources (paths relative to the calling folder) out of the unity batches: they
# define a file-local name that another file of the same target defines too. Call it in the folder
# that creates the target. A file leaves the list once the name it repeats has one shared home.
function(vireo_unity_standalone)
  foreach(file IN LISTS ARGN)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
