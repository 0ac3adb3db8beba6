# cmake -DCOMPILER=.. -DFLAGS=<file> -DSOURCE=<probe.cpp> -DHEADER=<name> -DEXPECT=PASS|FAIL -P probe.cmake
# Compiles SOURCE (syntax only) with the flags listed in FLAGS. PASS: it must compile. FAIL:
# it must not, because HEADER is not found.
file(READ ${FLAGS} flags)
string(STRIP "${flags}" flags)
list(FILTER flags EXCLUDE REGEX "^-[ID]$")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${SOURCE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "." "\\." header_pattern "${HEADER}")
if(EXPECT STREQUAL "PASS")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be reachable, but the probe does not compile:\n${out}")
  endif()
  message(STATUS "${HEADER} is reachable")
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "${HEADER} should not be reachable, but the probe compiles")
  endif()
  if(NOT out MATCHES "${header_pattern}'?: (No such file or directory|file not found)"
     AND NOT out MATCHES "'${header_pattern}' file not found")
    message(FATAL_ERROR "The probe fails for another reason than ${HEADER} not being found:\n${out}")
  endif()
  message(STATUS "${HEADER} is not reachable")
endif()
