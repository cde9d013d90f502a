# Build-time check of the linked ELF shared object before it becomes the EFI
# image: the start-up code applies R_X86_64_RELATIVE only, so any other
# dynamic relocation would leave a pointer unfixed at the load address.
#
#   cmake -DREADELF=<readelf> -DSHARED_OBJECT=<file.so> -P CheckDynamicRelocations.cmake

execute_process(COMMAND "${READELF}" --relocs --wide "${SHARED_OBJECT}"
                OUTPUT_VARIABLE relocation_listing
                RESULT_VARIABLE readelf_result)
if(NOT readelf_result EQUAL 0)
  file(REMOVE "${SHARED_OBJECT}")
  message(FATAL_ERROR "readelf failed on ${SHARED_OBJECT}")
endif()

string(REPLACE "\n" ";" relocation_lines "${relocation_listing}")
set(relative_count 0)
set(foreign_relocations "")
foreach(line IN LISTS relocation_lines)
  if(line MATCHES "^[0-9a-f]+ +[0-9a-f]+ +(R_[A-Z0-9_]+)")
    if(CMAKE_MATCH_1 STREQUAL "R_X86_64_RELATIVE")
      math(EXPR relative_count "${relative_count} + 1")
    else()
      string(APPEND foreign_relocations "\n  ${line}")
    endif()
  endif()
endforeach()

if(NOT foreign_relocations STREQUAL "")
  file(REMOVE "${SHARED_OBJECT}")
  message(FATAL_ERROR
    "${SHARED_OBJECT} has dynamic relocations other than R_X86_64_RELATIVE, "
    "which the start-up code cannot apply:${foreign_relocations}")
endif()
message(STATUS "Dynamic relocations: ${relative_count}, all R_X86_64_RELATIVE")
