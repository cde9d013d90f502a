# The unattended image variant of the real-firmware tests: the test image's
# host, the digest of a small test file and a short wait, so that a run
# nobody answers (tests/e2e/test_unattended.py) takes a few minutes.  Only
# its settings are compiled anew; it links the image's product objects.
set(UNATTENDED_TEST_FILE_SIZE 2097152)
set(UNATTENDED_TEST_WAIT_SECONDS 3)

e2e_test_file_digest(${UNATTENDED_TEST_FILE_SIZE} unattended_digest)

set(unattended_settings "${CMAKE_CURRENT_BINARY_DIR}/unattended/BuildSettings.cpp")
https_test_write_settings_source("${unattended_settings}" "${HTTPS_TEST_HOST}" "${unattended_digest}"
                                 ${UNATTENDED_TEST_WAIT_SECONDS})
add_efi_settings(efi_settings_unattended "${unattended_settings}")
add_efi_image(HttpsTestUnattended efi_objects efi_settings_unattended)
set(UNATTENDED_TEST_IMAGE "${CMAKE_CURRENT_BINARY_DIR}/HttpsTestUnattended.efi")
