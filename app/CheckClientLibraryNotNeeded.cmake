# Fails the build when the program names the database client library among
# the libraries loaded at its start: a client call with no stand-in in
# ClientLibrary.cpp brings it back.
#   cmake -DREADELF=... -DPROGRAM=... -P CheckClientLibraryNotNeeded.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the dynamic section of ${PROGRAM}")
endif()
if(dynamic MATCHES "NEEDED[^\n]*libmariadb")
  message(FATAL_ERROR "${PROGRAM} loads the database client library at start; give the new client "
                      "calls stand-ins in app/ClientLibrary.cpp.")
endif()
