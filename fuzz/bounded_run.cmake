# One bounded, reproducible fuzz run: a fixed seed, a fixed number of inputs,
# a fresh scratch corpus in front of the committed seed corpus.
# Arguments: FUZZER, SCRATCH, CORPUS, RUNS.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -timeout=20 -rss_limit_mb=2048
          -max_len=4096 -print_final_stats=1 -artifact_prefix=${SCRATCH}- ${SCRATCH} ${CORPUS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed with status ${status}")
endif()
