# The check of a signing key or certificate given to the build, shared by
# the configuration (cmake/Signing.cmake) and the signing step
# (cmake/SignImage.cmake): a path that is missing, unreadable or not what
# it should be stops the build with a message naming the setting and file.
#
#   https_test_check_signing_file(<SETTING> <path> KEY|CERT)

function(https_test_check_signing_file setting path kind)
  if(path STREQUAL "")
    message(FATAL_ERROR "${setting} is empty: give the path of the signing ${kind} file.")
  endif()
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${setting} '${path}' does not exist or is not a file.")
  endif()
  # CMake before 3.29 cannot ask for read access itself.
  execute_process(COMMAND test -r "${path}" RESULT_VARIABLE not_readable)
  if(not_readable)
    message(FATAL_ERROR "${setting} '${path}' cannot be read (permissions).")
  endif()
  # The PEM block may come anywhere, e.g. after the text of `openssl x509
  # -text`, which for a 4096-bit key runs past 4 KiB: read the whole file,
  # which is small for anything that can be a key or certificate.
  file(SIZE "${path}" size)
  if(size GREATER 1048576)
    message(FATAL_ERROR "${setting} '${path}' is ${size} bytes, more than any PEM key or certificate file "
                        "(1 MiB at most).")
  endif()
  file(READ "${path}" content)
  if(kind STREQUAL "KEY")
    if(content MATCHES "ENCRYPTED")
      message(FATAL_ERROR
        "${setting} '${path}' is protected by a passphrase, which the signing step cannot "
        "enter; write a copy without it: openssl pkey -in '${path}' -out key.pem")
    endif()
    if(NOT content MATCHES "-----BEGIN [A-Z ]*PRIVATE KEY-----")
      message(FATAL_ERROR "${setting} '${path}' holds no PEM private key.")
    endif()
  elseif(NOT content MATCHES "-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${setting} '${path}' holds no PEM certificate.")
  endif()
endfunction()
