# The build settings fixed into the EFI image: the download server's host,
# the SHA-256 digest of the test file it serves, the wait of an
# unattended image's prompts, the folder each run's log is uploaded to, the
# first port of an audit image's TLS audit and the IP version the image
# brings up.  A bad value stops the
# configuration here, naming the setting, rather than producing an image that fails on the
# operator's PC with a wrong URL or a digest that never matches.

# Must match the path and file name the transfer requests.
set(HTTPS_TEST_URL_PREFIX "https://")
set(HTTPS_TEST_URL_PATH "/dlzone/netprov/efi_staging/")
set(HTTPS_TEST_URL_FILE "testfile1g.dat")
# The transfer builds the URL in a buffer of 100 characters, terminator included.
set(HTTPS_TEST_URL_MAX_LENGTH 99)

# The longest wait an unattended image's prompts may have: an hour.
set(HTTPS_TEST_UNATTENDED_MAX_SECONDS 3600)

# https_test_check_unattended(<value> <out-var>): the seconds of the
# UNATTENDED setting in <out-var>, 0 for an empty value (prompts wait for a
# key); anything but a plain number from 0 to the maximum stops the build.
function(https_test_check_unattended value out_var)
  if(value STREQUAL "")
    set(value 0)
  endif()
  if(NOT value MATCHES "^(0|[1-9][0-9]*)$")
    message(FATAL_ERROR
      "HTTPS_TEST_UNATTENDED (UNATTENDED) '${value}' is not a plain whole number of seconds: give a "
      "number from 1 to ${HTTPS_TEST_UNATTENDED_MAX_SECONDS}, without sign or leading zeros (0 or empty: "
      "the prompts wait for a key).")
  endif()
  string(LENGTH "${value}" digits)
  if(digits GREATER 4 OR value GREATER HTTPS_TEST_UNATTENDED_MAX_SECONDS)
    message(FATAL_ERROR
      "HTTPS_TEST_UNATTENDED (UNATTENDED) ${value} s is longer than the ${HTTPS_TEST_UNATTENDED_MAX_SECONDS} s "
      "(an hour) a prompt may wait: give a number from 1 to ${HTTPS_TEST_UNATTENDED_MAX_SECONDS}.")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# https_test_check_ip(<value> <host> <out-var>): the IP version of the IP
# setting in <out-var>, 4 for an empty value.  Anything but 4 or 6 stops the
# build, and so does a host literal of the other version: an image brings
# up one version only and could never reach it.
function(https_test_check_ip value host out_var)
  if(value STREQUAL "")
    set(value 4)
  endif()
  if(NOT value MATCHES "^[46]$")
    message(FATAL_ERROR
      "HTTPS_TEST_IP (IP) '${value}' is not an IP version the image can bring up: give 4 (the default) or 6.")
  endif()
  if(value EQUAL 4 AND host MATCHES "^\\[")
    message(FATAL_ERROR
      "HTTPS_TEST_HOST (HOST) '${host}' is an IPv6 literal, which an IPv4 image cannot reach: build with IP=6.")
  endif()
  if(value EQUAL 6 AND host MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+(:|$)")
    message(FATAL_ERROR
      "HTTPS_TEST_HOST (HOST) '${host}' is an IPv4 literal, which an IPv6 image cannot reach: give a bracketed "
      "IPv6 literal or a name with an AAAA record, or build with IP=4.")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# The longest LOG_UPLOAD folder URL: with the file name behind it
# ("/<MAC>-<date and time>-<run number>.log", at most 45 characters) the
# upload's line in the log stays whole within a record of 200 bytes.
set(HTTPS_TEST_LOG_UPLOAD_MAX_LENGTH 100)

# https_test_check_log_upload(<value> <out-var>): the folder URL of the
# LOG_UPLOAD setting in <out-var> without a trailing '/', empty when off.
# Only https, a URL host as HOST allows it, and path segments of letters,
# digits, '.', '_', '~' and '-' (no "." or ".." segment, no query, no
# fragment, no escapes): the image appends its own file name, and nothing
# else ever reaches the path.
function(https_test_check_log_upload value out_var)
  if(value STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/+$" "" folder "${value}")
  set(host_pattern "([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*|\\[[0-9A-Fa-f:.]+\\])")
  set(error "")
  if(NOT folder MATCHES "^https://")
    set(error "it must start with https:// (the log goes through the same HTTPS stack as the download)")
  elseif(NOT folder MATCHES "^https://${host_pattern}(:[1-9][0-9]?[0-9]?[0-9]?[0-9]?)?(/[A-Za-z0-9._~-]+)*$")
    set(error "it must be https://HOST[:port]/folder with a URL host and path segments of letters, digits, "
              "'.', '_', '~' and '-' only (no query, fragment, escapes or blanks)")
  elseif(folder MATCHES "/\\.\\.?(/|$)")
    set(error "a path segment may not be '.' or '..'")
  endif()
  string(LENGTH "${folder}" folder_length)
  if(error STREQUAL "" AND folder_length GREATER HTTPS_TEST_LOG_UPLOAD_MAX_LENGTH)
    set(error "it is ${folder_length} characters long; at most ${HTTPS_TEST_LOG_UPLOAD_MAX_LENGTH} fit")
  endif()
  if(NOT error STREQUAL "")
    string(REPLACE ";" "" error "${error}")
    message(FATAL_ERROR "HTTPS_TEST_LOG_UPLOAD (LOG_UPLOAD) '${value}' is not a folder URL for the log: ${error}.")
  endif()
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()

# The ports of the TLS audit from its first on: the control and one port per
# certificate fault (TLS_AUDIT_PORT_COUNT in sequence/TlsAudit.h).
set(HTTPS_TEST_TLS_AUDIT_PORTS 10)

# https_test_check_tls_audit(<value> <host> <out-var>): the first audit port
# of the TLS_AUDIT setting in <out-var>, 0 for an empty value (no audit).  A
# value that is no port, whose audit ports run past 65535, take in the
# download's own port of <host>, or make the audit's URL too long stops the build.
function(https_test_check_tls_audit value host out_var)
  if(value STREQUAL "")
    set(value 0)
  endif()
  math(EXPR last_first "65535 - ${HTTPS_TEST_TLS_AUDIT_PORTS} + 1")
  if(NOT value MATCHES "^(0|[1-9][0-9]*)$")
    message(FATAL_ERROR
      "HTTPS_TEST_TLS_AUDIT (TLS_AUDIT) '${value}' is not a port number: give the first of the "
      "${HTTPS_TEST_TLS_AUDIT_PORTS} audit ports, from 1 to ${last_first} (0 or empty: no audit).")
  endif()
  string(LENGTH "${value}" digits)
  if(digits GREATER 5 OR value GREATER last_first)
    message(FATAL_ERROR
      "HTTPS_TEST_TLS_AUDIT (TLS_AUDIT) ${value}: the audit takes ${HTTPS_TEST_TLS_AUDIT_PORTS} ports from the "
      "first on, so the first may be at most ${last_first}.")
  endif()
  if(NOT value EQUAL 0)
    set(download_port 443)
    if(host MATCHES ":([0-9]+)$")
      set(download_port "${CMAKE_MATCH_1}")
    endif()
    math(EXPR last "${value} + ${HTTPS_TEST_TLS_AUDIT_PORTS} - 1")
    if(download_port GREATER_EQUAL value AND download_port LESS_EQUAL last)
      message(FATAL_ERROR
        "HTTPS_TEST_TLS_AUDIT (TLS_AUDIT) ${value}: the audit ports ${value}-${last} take in the download's "
        "port ${download_port}, which serves a good certificate; choose ports apart from it.")
    endif()
    string(REGEX REPLACE ":[0-9]+$" "" host_name "${host}")
    set(audit_url "${HTTPS_TEST_URL_PREFIX}${host_name}:${last}${HTTPS_TEST_URL_PATH}${HTTPS_TEST_URL_FILE}")
    string(LENGTH "${audit_url}" url_length)
    if(url_length GREATER HTTPS_TEST_URL_MAX_LENGTH)
      message(FATAL_ERROR
        "HTTPS_TEST_TLS_AUDIT (TLS_AUDIT) ${value}: the audit's URL ${audit_url} is ${url_length} characters "
        "long; at most ${HTTPS_TEST_URL_MAX_LENGTH} fit: a shorter HOST is needed for an audit image.")
    endif()
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

# https_test_write_settings_source(<file> <host> <sha256> <unattended seconds> [<log upload folder>
#                                  [<first audit port> [<ip version>]]]):
# the definitions of the build settings for checked values (no folder: no
# upload; no audit port: no audit; no IP version: 4).  The image and its variants (tests/e2e)
# each compile one such file.
function(https_test_write_settings_source file host sha256 unattended_seconds)
  set(ip_version 4)
  if(ARGC GREATER 6)
    set(ip_version "${ARGV6}")
  endif()
  set(log_upload "${ARGV4}")
  set(tls_audit_first_port 0)
  if(ARGC GREATER 5)
    set(tls_audit_first_port "${ARGV5}")
  endif()
  if(log_upload STREQUAL "")
    set(log_upload_definition "CONST CHAR16 *gLogUploadUrl = NULL;")
  else()
    set(log_upload_definition "CONST CHAR16 *gLogUploadUrl = u\"${log_upload}\";")
  endif()
  string(TOLOWER "${sha256}" digest_hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " digest_bytes "${digest_hex}")
  string(STRIP "${digest_bytes}" digest_bytes)
  string(REGEX REPLACE ",$" "" digest_bytes "${digest_bytes}")
  set(download_url "${HTTPS_TEST_URL_PREFIX}${host}${HTTPS_TEST_URL_PATH}${HTTPS_TEST_URL_FILE}")
  set(settings_text "// Generated by cmake/BuildSettings.cmake from HTTPS_TEST_HOST, HTTPS_TEST_SHA256,
// HTTPS_TEST_UNATTENDED, HTTPS_TEST_LOG_UPLOAD, HTTPS_TEST_TLS_AUDIT and HTTPS_TEST_IP.
// Download URL: ${download_url}
#include \"context/RunContext.h\"

const CHAR16 gDownloadHostName[]      = u\"${host}\";
const CHAR8  gDownloadHostNameAscii[] = \"${host}\";

const UINT8 gExpectedFileDigest[32] = {
  ${digest_bytes}
};

UINT32 gUnattendedWaitSeconds = ${unattended_seconds};

${log_upload_definition}

UINT32 gTlsAuditFirstPort = ${tls_audit_first_port};

UINT32 gIpVersion = ${ip_version};
")
  # Written only when it changes, so a reconfigure does not rebuild the image.
  file(CONFIGURE OUTPUT "${file}" CONTENT "${settings_text}" @ONLY)
endfunction()

# --- HTTPS_TEST_SHA256 -------------------------------------------------------
if(HTTPS_TEST_SHA256 STREQUAL "")
  message(FATAL_ERROR
    "HTTPS_TEST_SHA256 (SHA256) is required: the expected SHA-256 digest of "
    "${HTTPS_TEST_URL_FILE}, 64 hex digits.")
endif()
if(NOT HTTPS_TEST_SHA256 MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR
    "HTTPS_TEST_SHA256 (SHA256) '${HTTPS_TEST_SHA256}' holds characters that are not hex digits; "
    "it must be exactly 64 hex digits.")
endif()
string(LENGTH "${HTTPS_TEST_SHA256}" digest_length)
if(NOT digest_length EQUAL 64)
  message(FATAL_ERROR
    "HTTPS_TEST_SHA256 (SHA256) has ${digest_length} hex digits; it must be exactly 64.")
endif()

# --- HTTPS_TEST_HOST ---------------------------------------------------------
if(HTTPS_TEST_HOST STREQUAL "")
  message(FATAL_ERROR
    "HTTPS_TEST_HOST (HOST) is required: the host name or IP literal of the download server, "
    "optionally with :port.")
endif()

# A URL given for HOST: its scheme is named, not taken for a port.
if(HTTPS_TEST_HOST MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://")
  message(FATAL_ERROR
    "HTTPS_TEST_HOST (HOST) '${HTTPS_TEST_HOST}': drop the ${CMAKE_MATCH_1}://; HOST is the host name or "
    "IP literal alone, optionally with :port (the path is fixed).")
endif()

# Split off an optional ":port"; a bracketed IPv6 literal keeps its own colons.
set(host_name "${HTTPS_TEST_HOST}")
set(host_port "")
if(HTTPS_TEST_HOST MATCHES "^(\\[[^]]*\\]|[^:]*)(:(.*))?$")
  set(host_name "${CMAKE_MATCH_1}")
  if(DEFINED CMAKE_MATCH_2 AND NOT CMAKE_MATCH_2 STREQUAL "")
    set(host_port "${CMAKE_MATCH_3}")
    if(NOT host_port MATCHES "^[0-9]+$" OR host_port GREATER 65535 OR host_port EQUAL 0)
      message(FATAL_ERROR
        "HTTPS_TEST_HOST (HOST) '${HTTPS_TEST_HOST}' has a bad port '${host_port}': "
        "expected a number from 1 to 65535.")
    endif()
  endif()
endif()

set(host_error "")
if(host_name MATCHES "^\\[")
  if(NOT host_name MATCHES "^\\[[0-9A-Fa-f:.]+\\]$" OR NOT host_name MATCHES ":")
    set(host_error "an IPv6 literal holds only hex digits, ':' and '.' inside the brackets")
  endif()
elseif(host_name STREQUAL "")
  set(host_error "the host part before the port is empty")
elseif(NOT host_name MATCHES "^[A-Za-z0-9.-]+$")
  set(host_error "a URL host holds only letters, digits, '-' and '.' (or a bracketed IPv6 literal)")
elseif(host_name MATCHES "^\\." OR host_name MATCHES "\\.\\.")
  set(host_error "a host name has no empty labels")
elseif(host_name MATCHES "(^|\\.)-" OR host_name MATCHES "-(\\.|$)")
  set(host_error "a label of a host name neither starts nor ends with '-'")
endif()
if(NOT host_error STREQUAL "")
  message(FATAL_ERROR "HTTPS_TEST_HOST (HOST) '${HTTPS_TEST_HOST}' is not a valid URL host: ${host_error}.")
endif()

set(download_url "${HTTPS_TEST_URL_PREFIX}${HTTPS_TEST_HOST}${HTTPS_TEST_URL_PATH}${HTTPS_TEST_URL_FILE}")
string(LENGTH "${download_url}" url_length)
if(url_length GREATER HTTPS_TEST_URL_MAX_LENGTH)
  string(LENGTH "${HTTPS_TEST_HOST}" host_length)
  math(EXPR host_max "${HTTPS_TEST_URL_MAX_LENGTH} - (${url_length} - ${host_length})")
  message(FATAL_ERROR
    "HTTPS_TEST_HOST (HOST) '${HTTPS_TEST_HOST}' makes the download URL ${url_length} characters long "
    "(${download_url}); at most ${HTTPS_TEST_URL_MAX_LENGTH} fit, so the host may have at most "
    "${host_max} characters.")
endif()

# --- HTTPS_TEST_UNATTENDED ---------------------------------------------------
https_test_check_unattended("${HTTPS_TEST_UNATTENDED}" unattended_seconds)

# --- HTTPS_TEST_LOG_UPLOAD ---------------------------------------------------
https_test_check_log_upload("${HTTPS_TEST_LOG_UPLOAD}" log_upload_folder)

# --- HTTPS_TEST_TLS_AUDIT ----------------------------------------------------
https_test_check_tls_audit("${HTTPS_TEST_TLS_AUDIT}" "${HTTPS_TEST_HOST}" tls_audit_first_port)

# --- HTTPS_TEST_IP -------------------------------------------------------------
https_test_check_ip("${HTTPS_TEST_IP}" "${HTTPS_TEST_HOST}" ip_version)

# --- Generated definitions -----------------------------------------------------
set(HTTPS_TEST_BUILD_SETTINGS_SOURCE "${CMAKE_BINARY_DIR}/generated/BuildSettings.cpp")
https_test_write_settings_source("${HTTPS_TEST_BUILD_SETTINGS_SOURCE}"
                                 "${HTTPS_TEST_HOST}" "${HTTPS_TEST_SHA256}" "${unattended_seconds}"
                                 "${log_upload_folder}" "${tls_audit_first_port}" "${ip_version}")
message(STATUS "Download URL: ${download_url}")
if(ip_version EQUAL 6)
  message(STATUS "IP version: 6 (the interfaces are brought up over IPv6)")
endif()
if(NOT unattended_seconds EQUAL 0)
  message(STATUS "Unattended: prompts give up after ${unattended_seconds} s")
endif()
if(NOT log_upload_folder STREQUAL "")
  message(STATUS "Log upload: each run's log is put into ${log_upload_folder}/")
endif()
if(NOT tls_audit_first_port EQUAL 0)
  math(EXPR tls_audit_last_port "${tls_audit_first_port} + ${HTTPS_TEST_TLS_AUDIT_PORTS} - 1")
  message(STATUS "TLS audit: ports ${tls_audit_first_port}-${tls_audit_last_port}")
endif()
