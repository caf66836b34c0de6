# Runs one fuzzer for a bounded time over a fresh copy of the committed corpus, so that what it
# finds never lands in the source tree. Fails when the fuzzer does (a crash or a broken invariant);
# the input that caused it is left in WORK/artifacts.
foreach(_var FUZZER CORPUS WORK SECONDS RUNS)
    if(NOT DEFINED ${_var})
        message(FATAL_ERROR "RunFuzzer.cmake: ${_var} not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/artifacts)
file(COPY ${CORPUS}/ DESTINATION ${WORK}/corpus)

execute_process(
    COMMAND ${FUZZER} -max_total_time=${SECONDS} -runs=${RUNS} -print_final_stats=1
            -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus
    RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${_result}); see ${WORK}/artifacts")
endif()
