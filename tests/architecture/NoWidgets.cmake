# Fails when the probe linked with the core libraries needs a Qt window
# library (Qt6Widgets or Qt6Gui).
execute_process(COMMAND readelf -d ${PROBE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROBE} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
foreach(entry ${needed})
  message(STATUS "${entry}")
endforeach()
if(dynamic MATCHES "libQt6(Widgets|Gui)")
  message(FATAL_ERROR "the core libraries link ${CMAKE_MATCH_0}: a window library reached their link closure")
endif()
