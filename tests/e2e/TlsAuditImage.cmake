# The audit image of the real-firmware tests: the test image's host, the
# digest of a small test file and the TLS audit on ports 8443-8452 of that
# host, which tests/e2e/test_tls_audit_firmware.py forwards to a local nginx
# made by tools/tls_audit.py.  Only its settings are compiled anew; it links
# the image's product objects.
set(TLS_AUDIT_TEST_FILE_SIZE 2097152)
set(TLS_AUDIT_TEST_FIRST_PORT 8443)

e2e_test_file_digest(${TLS_AUDIT_TEST_FILE_SIZE} tls_audit_digest)

https_test_check_tls_audit(${TLS_AUDIT_TEST_FIRST_PORT} "${HTTPS_TEST_HOST}" tls_audit_first_port)
set(tls_audit_settings "${CMAKE_CURRENT_BINARY_DIR}/tls-audit/BuildSettings.cpp")
https_test_write_settings_source("${tls_audit_settings}" "${HTTPS_TEST_HOST}" "${tls_audit_digest}" 0 ""
                                 ${tls_audit_first_port})
add_efi_settings(efi_settings_tls_audit "${tls_audit_settings}")
add_efi_image(HttpsTestTlsAudit efi_objects efi_settings_tls_audit)
set(TLS_AUDIT_TEST_IMAGE "${CMAKE_CURRENT_BINARY_DIR}/HttpsTestTlsAudit.efi")
