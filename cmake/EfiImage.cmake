# The deployable EFI application: the product sources, our platform layer,
# the generated build settings and the image's own start-up code, compiled
# freestanding for x86-64 ELF, linked with ld into a shared object against
# Debian's libcrypto.a (SHA-256 only) and converted by objcopy into a PE32+
# EFI application at ${CMAKE_BINARY_DIR}/HttpsTest.efi.

file(GLOB EFI_STARTUP_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/platform/efi/*.cpp")
set(EFI_LINKER_SCRIPT "${CMAKE_SOURCE_DIR}/platform/efi/efi.lds")

set(HTTPS_TEST_EFI_IMAGE "${CMAKE_BINARY_DIR}/HttpsTest.efi")
set(HTTPS_TEST_EFI_CONVERTED "${CMAKE_BINARY_DIR}/HttpsTest.converted.efi")
set(EFI_RELEASE_TOOL "${CMAKE_SOURCE_DIR}/tools/efi_release_image.py")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Firmware has no red zone, no stack canary (its %fs is not ours), no C
# library and no unwinder; the image is position independent because the
# firmware loads it anywhere.
set(EFI_COMPILE_FLAGS
    -ffreestanding -fshort-wchar -mno-red-zone -fpic -fno-stack-protector
    -fvisibility=hidden -O2
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>)

add_library(efi_objects OBJECT ${PRODUCT_SOURCES} ${PLATFORM_LIB_SOURCES} ${EFI_STARTUP_SOURCES})
target_include_directories(efi_objects PRIVATE ${PRODUCT_INCLUDE_DIRS})
# OpenSSL 3 marks the SHA256_* calls deprecated; they are the interface we use.
target_compile_options(efi_objects PRIVATE ${EFI_COMPILE_FLAGS} ${PRODUCT_WARNINGS}
                       -Wno-deprecated-declarations)

# add_efi_settings(NAME SOURCE): the object library NAME of one generated
# settings file.  The settings are compiled apart from the rest, so an image
# variant with other settings (tests/e2e) links the same product objects.
function(add_efi_settings NAME SOURCE)
  add_library(${NAME} OBJECT "${SOURCE}")
  target_include_directories(${NAME} PRIVATE ${PRODUCT_INCLUDE_DIRS})
  target_compile_options(${NAME} PRIVATE ${EFI_COMPILE_FLAGS} ${PRODUCT_WARNINGS})
endfunction()
add_efi_settings(efi_settings "${HTTPS_TEST_BUILD_SETTINGS_SOURCE}")
# Keep GCC from turning the shims' own loops into calls to memset/memcpy.
set_source_files_properties("${CMAKE_SOURCE_DIR}/platform/efi/MemoryShims.cpp" PROPERTIES
                            COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fno-tree-loop-distribute-patterns>")

# add_efi_image(NAME OBJECT_LIBRARY...): link the object libraries into
# ${CMAKE_CURRENT_BINARY_DIR}/NAME.efi, built by the target NAME_image.
# The application and the benchmarks' guest programs share this recipe.
function(add_efi_image NAME)
  set(shared_object "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.so")
  set(image "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.efi")
  set(objects "")
  foreach(library IN LISTS ARGN)
    list(APPEND objects "$<TARGET_OBJECTS:${library}>")
  endforeach()
  # Link: only R_X86_64_RELATIVE may remain, since that is all the start-up
  # code applies; the check removes the shared object when it finds others,
  # so a rebuild cannot pick up a rejected one.
  add_custom_command(
    OUTPUT "${shared_object}"
    COMMAND "${CMAKE_LINKER}" -nostdlib -shared -Bsymbolic --no-undefined
            -T "${EFI_LINKER_SCRIPT}" -Map "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.map"
            -o "${shared_object}" ${objects} "${CRYPTO_STATIC}"
    COMMAND "${CMAKE_COMMAND}" -DREADELF=${CMAKE_READELF} -DSHARED_OBJECT=${shared_object}
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckDynamicRelocations.cmake"
    DEPENDS ${ARGN} ${objects} "${EFI_LINKER_SCRIPT}" "${CRYPTO_STATIC}"
            "${CMAKE_SOURCE_DIR}/cmake/CheckDynamicRelocations.cmake"
    COMMENT "Linking ${NAME}.so"
    COMMAND_EXPAND_LISTS
    VERBATIM)

  # Convert without symbols (a release image has no use for them, and
  # signing tools warn about data past the last section), then check that
  # the image keeps what NX_COMPAT promises and set the flag; the check
  # writes no image when it fails, so a rebuild cannot pick up a rejected one.
  set(converted "${CMAKE_CURRENT_BINARY_DIR}/${NAME}.converted.efi")
  add_custom_command(
    OUTPUT "${image}"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all -j .text -j .reloc -j .data -j .dynamic -j .rela
            --target efi-app-x86_64 "${shared_object}" "${converted}"
    COMMAND Python3::Interpreter "${EFI_RELEASE_TOOL}" "${converted}" "${image}"
    DEPENDS "${shared_object}" "${EFI_RELEASE_TOOL}"
    COMMENT "Converting to the PE32+ EFI application ${NAME}.efi (stripped, NX-compatible)"
    VERBATIM)

  add_custom_target(${NAME}_image ALL DEPENDS "${image}")
endfunction()

add_efi_image(HttpsTest efi_objects efi_settings)
add_custom_target(efi_image ALL DEPENDS HttpsTest_image)

include(cmake/Signing.cmake)
