# One bounded, reproducible fuzz run: a fixed seed, a fixed number of inputs,
# a fresh scratch corpus in front of the committed seed corpus. Address space
# randomisation is turned off (where setarch can) and Qt's hash seed fixed,
# since libFuzzer's comparison tracing and Qt's hashes see addresses and
# seeds: so the same binary tries the same inputs on every run.
# Arguments: FUZZER, SCRATCH, CORPUS, RUNS.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(ENV{QT_HASH_SEED} 0)
find_program(SETARCH setarch)
find_program(UNAME uname)
set(prefix)
if(SETARCH AND UNAME)
  execute_process(COMMAND ${UNAME} -m OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${SETARCH} ${arch} -R true
                  RESULT_VARIABLE setarch_status OUTPUT_QUIET ERROR_QUIET)
  if(setarch_status EQUAL 0)
    set(prefix ${SETARCH} ${arch} -R)
  endif()
endif()
execute_process(
  COMMAND ${prefix} ${FUZZER} -seed=1 -runs=${RUNS} -timeout=20 -rss_limit_mb=2048
          -max_len=4096 -reload=0 -print_final_stats=1 -artifact_prefix=${SCRATCH}-
          ${SCRATCH} ${CORPUS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed with status ${status}")
endif()
