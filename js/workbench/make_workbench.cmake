# Writes the workbench, one self-contained HTML file: the template with the
# JavaScript side of the library, the module's bytes in base64 and the
# workbench's own script put in. Run by js/CMakeLists.txt as
#   cmake -DTEMPLATE=... -DINSTANTIATE=... -DWASM=... -DSCRIPT=... -DOUTPUT=... -P make_workbench.cmake
foreach(input TEMPLATE INSTANTIATE WASM SCRIPT OUTPUT)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "make_workbench.cmake needs -D${input}=...")
  endif()
endforeach()
file(READ ${INSTANTIATE} VANTLEPACK_JS_INSTANTIATE)
file(READ ${SCRIPT} VANTLEPACK_WORKBENCH_JS)
# A script's text may not hold its own end tag: the page would end there.
foreach(text VANTLEPACK_JS_INSTANTIATE VANTLEPACK_WORKBENCH_JS)
  string(TOLOWER "${${text}}" lower)
  string(FIND "${lower}" "</script" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a script of the workbench holds </script")
  endif()
endforeach()
execute_process(COMMAND base64 -w 0 ${WASM} OUTPUT_VARIABLE VANTLEPACK_WASM_BASE64
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "base64 failed on ${WASM}")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
