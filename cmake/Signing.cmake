# Signed copies of the EFI image, for PCs that enforce Secure Boot.
#
#   https_test_add_signed_image(<target> OUTPUT <signed.efi> KEY <key.pem> CERT <cert.pem>
#                               [DEPENDS <files made by this build>...])
#
# adds a target that signs ${HTTPS_TEST_EFI_IMAGE} into <signed.efi>
# (cmake/SignImage.cmake: sbsign, then sbverify). Only files made by this
# build belong in DEPENDS: the operator's key and certificate are checked
# by the step itself on every build, so a missing one is reported by name
# rather than as a file the build tool cannot make.

find_program(SBSIGN sbsign)
find_program(SBVERIFY sbverify)
include("${CMAKE_CURRENT_LIST_DIR}/SigningFiles.cmake")
set(HTTPS_TEST_SIGN_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/SignImage.cmake")

function(https_test_add_signed_image target)
  cmake_parse_arguments(PARSE_ARGV 1 SIGN "" "OUTPUT;KEY;CERT" "DEPENDS")
  if(NOT SBSIGN OR NOT SBVERIFY)
    message(FATAL_ERROR "sbsign/sbverify not found: install the Debian package sbsigntool (make deps).")
  endif()
  add_custom_target(${target} ALL
    COMMAND "${CMAKE_COMMAND}" -DSBSIGN=${SBSIGN} -DSBVERIFY=${SBVERIFY}
            -DKEY=${SIGN_KEY} -DCERT=${SIGN_CERT}
            -DIMAGE=${HTTPS_TEST_EFI_IMAGE} -DOUTPUT=${SIGN_OUTPUT}
            -P "${HTTPS_TEST_SIGN_SCRIPT}"
    BYPRODUCTS "${SIGN_OUTPUT}"
    DEPENDS "${HTTPS_TEST_EFI_IMAGE}" ${SIGN_DEPENDS}
    COMMENT "Signing ${SIGN_OUTPUT}"
    VERBATIM)
  add_dependencies(${target} efi_image)
endfunction()

# The operator's signing settings (make efi SIGN_KEY=... SIGN_CERT=...):
# both or neither, checked here already so a wrong path fails at once.
set(HTTPS_TEST_SIGN_KEY "" CACHE FILEPATH "PEM private key to sign the EFI image with (optional)")
set(HTTPS_TEST_SIGN_CERT "" CACHE FILEPATH "PEM certificate belonging to HTTPS_TEST_SIGN_KEY")
set(HTTPS_TEST_EFI_SIGNED_IMAGE "${CMAKE_BINARY_DIR}/HttpsTest.signed.efi")

# No signed image of an earlier setting stays behind; the signing target
# makes it anew on every build.
file(REMOVE "${HTTPS_TEST_EFI_SIGNED_IMAGE}")
if(NOT (HTTPS_TEST_SIGN_KEY STREQUAL "" AND HTTPS_TEST_SIGN_CERT STREQUAL ""))
  if(HTTPS_TEST_SIGN_KEY STREQUAL "" OR HTTPS_TEST_SIGN_CERT STREQUAL "")
    message(FATAL_ERROR "SIGN_KEY and SIGN_CERT go together: give both (the key and its certificate) "
                        "or neither.")
  endif()
  https_test_check_signing_file(SIGN_KEY "${HTTPS_TEST_SIGN_KEY}" KEY)
  https_test_check_signing_file(SIGN_CERT "${HTTPS_TEST_SIGN_CERT}" CERT)
  https_test_add_signed_image(efi_signed_image OUTPUT "${HTTPS_TEST_EFI_SIGNED_IMAGE}"
                              KEY "${HTTPS_TEST_SIGN_KEY}" CERT "${HTTPS_TEST_SIGN_CERT}")
endif()
