# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian
# packages before it packs them, for Debian's layout: manual pages gzipped
# (gzip -9n, so the same bytes every time) and the module corvane moved from
# lib/python3.X/dist-packages to lib/python3/dist-packages, as dh_python3
# does, where every Python 3 of the system finds it.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")

set(manuals ${staged})
list(FILTER manuals INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(manual ${manuals})
  execute_process(COMMAND ${GZIP} -9nf ${manual} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${manual} failed")
  endif()
endforeach()

set(python_dirs ${staged})
list(FILTER python_dirs INCLUDE REGEX "/lib/python3\\.[0-9]+/dist-packages$")
foreach(versioned ${python_dirs})
  get_filename_component(version_dir ${versioned} DIRECTORY)
  get_filename_component(lib ${version_dir} DIRECTORY)
  file(MAKE_DIRECTORY ${lib}/python3)
  file(RENAME ${versioned} ${lib}/python3/dist-packages)
  file(GLOB left ${version_dir}/*)
  if(NOT left)
    file(REMOVE_RECURSE ${version_dir})
  endif()
endforeach()
