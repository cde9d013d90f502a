/** @file
  VerifyFile and DumpDigest: the SHA-256 digest of the received test file,
  compared with the digest the program was built with.

  The whole file is hashed in one pass straight from the download buffer;
  the hashing context is the only allocation.
**/
#include "sequence/VerifyFile.h"

#include <openssl/sha.h>

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include "context/RunContext.h"
#include "output/DebugLog.h"

#define DIGEST_SIZE       SHA256_DIGEST_LENGTH
#define DIGEST_ROW_LENGTH 16

static_assert(DIGEST_SIZE == sizeof(gExpectedFileDigest), "the expected digest is a SHA-256 digest");
static_assert(DIGEST_SIZE % DIGEST_ROW_LENGTH == 0, "the dump has whole rows only");

VOID DumpDigest(IN CONST UINT8 *Digest)
{
  DebugLog(u"VerifyFile(): Input File Digest:\n");
  for (UINTN Index = 0; Index < DIGEST_SIZE; Index++) {
    // Each group is the byte, then the byte shifted left by four bits and
    // cut to eight bits (its low digit and a 0): the row layout that
    // readers of the log know.
    DebugLog(u" %02x", Digest[Index]);
    DebugLog(u"%02x", (UINT8)(Digest[Index] << 4));
    if ((Index + 1) % DIGEST_ROW_LENGTH == 0) {
      DebugLog(u"\n");
    }
  }
  DebugLog(u"\n");
}

/** Hash Length bytes at Data into Digest; EFI_ABORTED when a step fails. **/
static EFI_STATUS ComputeDigest(IN SHA256_CTX *HashContext, IN CONST UINT8 *Data, IN UINTN Length,
                                OUT UINT8 *Digest)
{
  EFI_STATUS Status = EFI_ABORTED;

  if (SHA256_Init(HashContext) != 1) {
    DebugLog(u"VerifyFile(): ERROR: SHA-256 context initialization failed\n");
    goto Exit;
  }
  // NULL with length 0 is empty data; NULL with bytes to hash is a lost buffer.
  if ((Data == NULL && Length != 0) || SHA256_Update(HashContext, Data, Length) != 1) {
    DebugLog(u"VerifyFile(): ERROR: SHA-256 data digest failed\n");
    goto Exit;
  }
  if (SHA256_Final(Digest, HashContext) != 1) {
    DebugLog(u"VerifyFile(): ERROR: SHA-256 digest computation failed\n");
    goto Exit;
  }
  Status = EFI_SUCCESS;

Exit:
  return Status;
}

EFI_STATUS VerifyFile(IN CONST UINT8 *Data, IN UINTN Length)
{
  UINT8       Digest[DIGEST_SIZE];
  SHA256_CTX *HashContext;
  EFI_STATUS  Status;

  HashContext = (SHA256_CTX *)AllocateZeroPool(sizeof(SHA256_CTX));
  if (HashContext == NULL) {
    Status = EFI_OUT_OF_RESOURCES;
    goto Exit;
  }

  ZeroMem(Digest, sizeof(Digest));
  Status = ComputeDigest(HashContext, Data, Length, Digest);
  if (EFI_ERROR(Status)) {
    goto FreeContext;
  }

  DumpDigest(Digest);
  Status = CompareMem(Digest, gExpectedFileDigest, DIGEST_SIZE) == 0 ? EFI_SUCCESS : EFI_ABORTED;

FreeContext:
  FreePool(HashContext);
Exit:
  return Status;
}
