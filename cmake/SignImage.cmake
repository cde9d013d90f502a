# The signing step: sign an EFI image with sbsign, verify the signature with
# sbverify against the same certificate, and only then put the signed image
# in place, so a failed step never leaves a signed image behind.
#
#   cmake -DSBSIGN=<sbsign> -DSBVERIFY=<sbverify> -DKEY=<key.pem> -DCERT=<cert.pem>
#         -DIMAGE=<in.efi> -DOUTPUT=<signed.efi> -P SignImage.cmake

cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/SigningFiles.cmake")

# Whatever an earlier build signed goes first: a failed step leaves none.
set(unverified "${OUTPUT}.unverified")
file(REMOVE "${OUTPUT}" "${unverified}")

# sbsign takes any key openssl takes, but the Secure Boot checks of PC
# firmware are made for RSA (RSA-2048 in practice): say so, sign anyway.
function(warn_unless_rsa key)
  find_program(OPENSSL openssl)
  if(OPENSSL)
    execute_process(COMMAND "${OPENSSL}" rsa -in "${key}" -noout RESULT_VARIABLE not_rsa
                    OUTPUT_QUIET ERROR_QUIET)
    if(not_rsa)
      message(NOTICE "warning: SIGN_KEY '${key}' is no RSA key (EC, say): PCs check Secure Boot "
                     "signatures with RSA keys, RSA-2048 in practice, and may refuse this image; "
                     "signing anyway. A key they take: openssl genpkey -algorithm RSA "
                     "-pkeyopt rsa_keygen_bits:2048 -out key.pem")
    endif()
  endif()
endfunction()

# sbsign's own words for a key and certificate that do not belong together
# ("key values mismatch") say neither which file nor what to do.
function(fail_on_mismatch key cert)
  file(READ "${cert}" content)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----" blocks "${content}")
  list(LENGTH blocks count)
  if(count GREATER 1)
    message(FATAL_ERROR "SIGN_KEY '${key}' does not belong to the first of the ${count} certificates in "
                        "SIGN_CERT '${cert}', and sbsign signs with the first: put the certificate of "
                        "SIGN_KEY first (a chain lists the signing certificate, then its CAs), or give it "
                        "alone.")
  endif()
  message(FATAL_ERROR "SIGN_KEY '${key}' and SIGN_CERT '${cert}' do not belong together (the certificate "
                      "is not the key's): give the certificate made for this key, or the key of this "
                      "certificate.")
endfunction()

https_test_check_signing_file(SIGN_KEY "${KEY}" KEY)
https_test_check_signing_file(SIGN_CERT "${CERT}" CERT)
warn_unless_rsa("${KEY}")
execute_process(COMMAND "${SBSIGN}" --key "${KEY}" --cert "${CERT}" --output "${unverified}" "${IMAGE}"
                RESULT_VARIABLE sign_result OUTPUT_VARIABLE sign_output ERROR_VARIABLE sign_output)
if(NOT sign_result EQUAL 0)
  file(REMOVE "${unverified}")
  if(sign_output MATCHES "key values mismatch")
    fail_on_mismatch("${KEY}" "${CERT}")
  endif()
  message(FATAL_ERROR "sbsign could not sign ${IMAGE} with SIGN_KEY '${KEY}' and SIGN_CERT '${CERT}':\n"
                      "${sign_output}")
endif()
execute_process(COMMAND "${SBVERIFY}" --cert "${CERT}" "${unverified}"
                RESULT_VARIABLE verify_result OUTPUT_VARIABLE verify_output ERROR_VARIABLE verify_output)
if(NOT verify_result EQUAL 0)
  file(REMOVE "${unverified}")
  message(FATAL_ERROR "sbverify does not accept the signed image with SIGN_CERT '${CERT}' "
                      "(does the certificate belong to SIGN_KEY?):\n${verify_output}")
endif()
file(RENAME "${unverified}" "${OUTPUT}")
message(STATUS "Signed and verified: ${OUTPUT}")
