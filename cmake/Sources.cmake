# The application's sources, shared by the EFI image and the host tests.
# Files are picked up by directory, so a new module needs no edit here.
set(HTTPS_TEST_MODULE_DIRS app identity output sequence http netif)

set(PRODUCT_SOURCES "")
foreach(dir IN LISTS HTTPS_TEST_MODULE_DIRS)
  file(GLOB dir_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(APPEND PRODUCT_SOURCES ${dir_sources})
endforeach()

# Our own layer in place of the UEFI headers and libraries.
file(GLOB PLATFORM_LIB_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/lib/*.cpp")

set(PRODUCT_INCLUDE_DIRS "${CMAKE_SOURCE_DIR}/platform/include" "${CMAKE_SOURCE_DIR}")

# Warnings for our own code on both targets.
set(PRODUCT_WARNINGS -Wall -Wextra -Werror=return-type -Wno-unused-parameter)
