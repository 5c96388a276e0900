# The key of a module's interface: the first 16 hex digits of a SHA-256
# over the headers whose types cross between an executable and a module it
# loads with dlopen. Both sides are built with the key; the loader refuses a
# module whose key differs.
#
# Included: tb_interface_key(TARGET OUT MACRO HEADERS...) makes the custom
# target TARGET that writes OUT, a header defining MACRO as the key.
# Run as a script (-P) it writes the header: only when the key changes, so
# that nothing rebuilds else.
if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" headers "${HEADERS}")
  set(text "")
  foreach(h IN LISTS headers)
    file(READ "${h}" body)
    string(APPEND text "${h}\n${body}")
  endforeach()
  string(SHA256 key "${text}")
  string(SUBSTRING "${key}" 0 16 key)
  set(content "// Made by the build from the module's interface headers (cmake/interface_key.cmake).\n#pragma once\n#define ${MACRO} \"${key}\"\n")
  set(old "")
  if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${OUT}" "${content}")
  endif()
  return()
endif()

set(TB_INTERFACE_KEY_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(tb_interface_key target out macro)
  string(REPLACE ";" "|" arg "${ARGN}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DMACRO=${macro} "-DHEADERS=${arg}" -P ${TB_INTERFACE_KEY_SCRIPT}
    DEPENDS ${ARGN} ${TB_INTERFACE_KEY_SCRIPT}
    COMMENT "Interface key ${macro}" VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()
