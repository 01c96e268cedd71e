# Installs the build BUILD into the empty prefix PREFIX and uses what it
# installed without the build tree: the files are in place, corvane-cli runs
# on the installed sample network, and the installed module corvane imports
# and finds seeds.
#   cmake -D BUILD=DIR -D PREFIX=DIR -D WINDOW=ON|OFF -D PYTHON=ON|OFF -D PYTHON3=EXE
#         -D PYTHON_DIR=REL -D MPI=ON|OFF -D MANUAL=0|1 -P install_test.cmake
# Fails with message unless the test before it, in if() form, holds.
macro(check)
  cmake_parse_arguments(CHECK "" "MESSAGE" "" ${ARGN})
  if(NOT (${CHECK_UNPARSED_ARGUMENTS}))
    message(FATAL_ERROR "${CHECK_MESSAGE}")
  endif()
endmacro()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
check(status EQUAL 0 MESSAGE "cmake --install failed")

set(files bin/corvane-cli share/corvane/sample.txt share/doc/corvane/copyright
          share/doc/corvane/changelog.gz)
if(MANUAL)
  list(APPEND files share/man/man1/corvane-cli.1)
endif()
if(MPI)
  list(APPEND files bin/corvane-mpi share/doc/corvane-mpi/copyright
       share/doc/corvane-mpi/changelog.gz)
  if(MANUAL)
    list(APPEND files share/man/man1/corvane-mpi.1)
  endif()
endif()
if(WINDOW)
  list(APPEND files bin/corvane-demo share/corvane/eagle_filtered.png share/man/man1/corvane-demo.1
       share/applications/corvane-demo.desktop share/icons/hicolor/scalable/apps/corvane.svg)
endif()
if(PYTHON)
  list(APPEND files ${PYTHON_DIR}/corvane/__init__.py ${PYTHON_DIR}/corvane/_errors.py)
endif()
foreach(file ${files})
  check(EXISTS ${PREFIX}/${file} MESSAGE "not installed: ${file}")
endforeach()

execute_process(COMMAND ${PREFIX}/bin/corvane-cli ${PREFIX}/share/corvane/sample.txt -k 3
                WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE status OUTPUT_VARIABLE out)
check(status EQUAL 0 MESSAGE "the installed corvane-cli failed")
string(FIND "${out}" "index\tnode_id\ttime\n0\t182\t" table)
check(table GREATER -1 MESSAGE "the installed corvane-cli printed no seed table:\n${out}")

if(PYTHON)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
            ${PYTHON3} -c "import corvane, sys; n = corvane.Network.from_file(sys.argv[1]); \
print(corvane.__file__); print(corvane.find_seeds(n, k=3).seeds[0])"
            ${PREFIX}/share/corvane/sample.txt
    WORKING_DIRECTORY ${PREFIX} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  check(status EQUAL 0 MESSAGE "the installed module failed:\n${err}")
  set(expected "${PREFIX}/${PYTHON_DIR}/corvane/__init__.py\n182\n")
  check(out STREQUAL expected
        MESSAGE "the module did not come from the prefix or found other seeds:\n${out}")
endif()
