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

https_test_check_signing_file(SIGN_KEY "${KEY}" KEY)
https_test_check_signing_file(SIGN_CERT "${CERT}" CERT)
execute_process(COMMAND "${SBSIGN}" --key "${KEY}" --cert "${CERT}" --output "${unverified}" "${IMAGE}"
                RESULT_VARIABLE sign_result OUTPUT_VARIABLE sign_output ERROR_VARIABLE sign_output)
if(NOT sign_result EQUAL 0)
  file(REMOVE "${unverified}")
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
