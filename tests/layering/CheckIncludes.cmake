# Dependencies point down: app/ on top, then sequence/ and identity/ (the
# facts of the PC a run logs first), then http/ and netif/ (the transfer
# reads the interface list), then output/, then the run-wide context/, all
# on platform/.  Each module may include its own
# headers and those of the modules below it; the image's start-up code
# (platform/efi) is the one place below app/ that calls UefiMain.
#
#   cmake -DSOURCE_DIR=<repository> -P CheckIncludes.cmake
#
# Fails naming every include that reaches up, with its file and line.
cmake_minimum_required(VERSION 3.20)

# The modules below each one; its own headers are allowed as well.
set(below_platform_lib "platform")
set(below_context      "")
set(below_output       "context")
set(below_netif        "output;context")
set(below_http         "netif;output;context")
set(below_sequence     "http;netif;output;context")
set(below_identity     "netif;output;context")
set(modules_to_check
    "platform/lib:platform_lib" "platform/include:platform_lib"
    "context:context" "output:output" "netif:netif" "http:http" "sequence:sequence" "identity:identity")
# Project headers are included by their module folder; platform headers
# come in as <Library/...> and <Protocol/...> and are always allowed.
set(project_modules app sequence identity http netif output context platform)

set(violations "")
foreach(entry IN LISTS modules_to_check)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(GET parts 1 rule)
  set(allowed ${below_${rule}} ${rule})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines)
    set(line_number 0)
    foreach(line IN LISTS lines)
      math(EXPR line_number "${line_number} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target IN_LIST project_modules AND NOT target IN_LIST allowed)
          file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
          string(APPEND violations "\n  ${shown}:${line_number}: ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT violations STREQUAL "")
  message(FATAL_ERROR "Includes that reach up the module layers:${violations}")
endif()
message(STATUS "Module includes point down")
