/** @file
  SHA-256 verification of the received test file against the digest the
  program was built with.
**/
#ifndef SEQUENCE_VERIFY_FILE_H_
#define SEQUENCE_VERIFY_FILE_H_

#include <Uefi.h>

/** EFI_SUCCESS when the digest of Data matches; EFI_ABORTED otherwise;
    EFI_OUT_OF_RESOURCES when no hashing context can be had. **/
EFI_STATUS VerifyFile(IN CONST UINT8 *Data, IN UINTN Length);

/** Write a 32-byte digest to the log. **/
VOID DumpDigest(IN CONST UINT8 *Digest);

#endif
