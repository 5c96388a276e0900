# Writes OUT: the key of the sound module's interface, the first 16 hex
# digits of a SHA-256 over the headers named in HEADERS (separated by |).
# The file is written only when the key changes, so nothing rebuilds else.
string(REPLACE "|" ";" headers "${HEADERS}")
set(text "")
foreach(h IN LISTS headers)
  file(READ "${h}" body)
  string(APPEND text "${h}\n${body}")
endforeach()
string(SHA256 key "${text}")
string(SUBSTRING "${key}" 0 16 key)
set(content "// Made by the build from the sound module's interface headers (convert/CMakeLists.txt).\n#pragma once\n#define TB_SOUND_INTERFACE \"${key}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUT}" "${content}")
endif()
