/** @file
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL: volumes, files and
  directories (the log file on the USB stick).
**/
#ifndef PLATFORM_PROTOCOL_SIMPLE_FILE_SYSTEM_H_
#define PLATFORM_PROTOCOL_SIMPLE_FILE_SYSTEM_H_

#include <Uefi.h>

// Found on volume handles. The protocol gives no file access by itself: OpenVolume returns the
// root directory, and files are opened relative to that.
#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID \
  { 0x964E5B22, 0x6459, 0x11D2, { 0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B } }

extern EFI_GUID gEfiSimpleFileSystemProtocolGuid;

struct EFI_FILE_PROTOCOL;
typedef struct EFI_FILE_PROTOCOL EFI_FILE_PROTOCOL;
// Already a pointer, unlike EFI_FILE, so a variable of this type takes no further asterisk.
typedef EFI_FILE_PROTOCOL *EFI_FILE_HANDLE;
typedef EFI_FILE_PROTOCOL  EFI_FILE;

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
typedef struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;

#define EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION 0x00010000ULL

// Root is a file handle like the others and has to be closed by the caller when the volume is no
// longer needed.
typedef EFI_STATUS (EFIAPI *EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(IN EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *This,
                                                                          OUT EFI_FILE_PROTOCOL **Root);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL");

//
// Open modes and file attributes.
//
#define EFI_FILE_MODE_READ   0x0000000000000001ULL
// Valid only together with READ; there is no write-only mode.
#define EFI_FILE_MODE_WRITE  0x0000000000000002ULL
// Needs READ and WRITE as well, giving 0x8000000000000003. An existing file is opened with its
// contents kept, so creating does not truncate.
#define EFI_FILE_MODE_CREATE 0x8000000000000000ULL

#define EFI_FILE_READ_ONLY  0x0000000000000001ULL
#define EFI_FILE_HIDDEN     0x0000000000000002ULL
#define EFI_FILE_SYSTEM     0x0000000000000004ULL
#define EFI_FILE_RESERVED   0x0000000000000008ULL
#define EFI_FILE_DIRECTORY  0x0000000000000010ULL
#define EFI_FILE_ARCHIVE    0x0000000000000020ULL
// The sum of the attributes above without the reserved bit: 0x01 + 0x02 + 0x04 + 0x10 + 0x20 =
// 0x37.
#define EFI_FILE_VALID_ATTR 0x0000000000000037ULL

#define EFI_FILE_PROTOCOL_REVISION        0x00010000ULL
#define EFI_FILE_PROTOCOL_REVISION2       0x00020000ULL
#define EFI_FILE_PROTOCOL_LATEST_REVISION EFI_FILE_PROTOCOL_REVISION2

/// Token of the asynchronous (revision 2) file operations.
typedef struct {
  EFI_EVENT  Event;
  EFI_STATUS Status;
  UINTN      BufferSize;
  VOID      *Buffer;
} EFI_FILE_IO_TOKEN;

// FileName is resolved relative to This, which may be a directory or a file. Attributes matter
// only when the call creates the file.
typedef EFI_STATUS (EFIAPI *EFI_FILE_OPEN)(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                           IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes);
typedef EFI_STATUS (EFIAPI *EFI_FILE_CLOSE)(IN EFI_FILE_PROTOCOL *This);
// Closes the handle even if the file stays. That case is reported as EFI_WARN_DELETE_FAILURE,
// which EFI_ERROR does not catch, and the handle must not be closed again.
typedef EFI_STATUS (EFIAPI *EFI_FILE_DELETE)(IN EFI_FILE_PROTOCOL *This);
// BufferSize returns the bytes read; success with 0 marks the end of the file. On a directory each
// call returns one entry record instead of raw bytes.
typedef EFI_STATUS (EFIAPI *EFI_FILE_READ)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_WRITE)(IN EFI_FILE_PROTOCOL *This, IN OUT UINTN *BufferSize, IN VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_POSITION)(IN EFI_FILE_PROTOCOL *This, OUT UINT64 *Position);
// An all-ones position (MAX_UINT64) moves to the end of the file, which is how text is appended.
// It is not a byte offset to compute with.
typedef EFI_STATUS (EFIAPI *EFI_FILE_SET_POSITION)(IN EFI_FILE_PROTOCOL *This, IN UINT64 Position);
// Asked first with a small buffer, it returns EFI_BUFFER_TOO_SMALL and the size needed, because
// the record ends in a file name of variable length.
typedef EFI_STATUS (EFIAPI *EFI_FILE_GET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                               IN OUT UINTN *BufferSize, OUT VOID *Buffer);
typedef EFI_STATUS (EFIAPI *EFI_FILE_SET_INFO)(IN EFI_FILE_PROTOCOL *This, IN EFI_GUID *InformationType,
                                               IN UINTN BufferSize, IN VOID *Buffer);
// Written data may still sit in a cache; without a flush or a close it can be lost when the stick
// is pulled or the machine resets.
typedef EFI_STATUS (EFIAPI *EFI_FILE_FLUSH)(IN EFI_FILE_PROTOCOL *This);
typedef EFI_STATUS (EFIAPI *EFI_FILE_OPEN_EX)(IN EFI_FILE_PROTOCOL *This, OUT EFI_FILE_PROTOCOL **NewHandle,
                                              IN CHAR16 *FileName, IN UINT64 OpenMode, IN UINT64 Attributes,
                                              IN OUT EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_FILE_READ_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_FILE_WRITE_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);
typedef EFI_STATUS (EFIAPI *EFI_FILE_FLUSH_EX)(IN EFI_FILE_PROTOCOL *This, IN OUT EFI_FILE_IO_TOKEN *Token);

/// The members after Flush exist only from revision 2 on: never touch them
/// on a handle whose Revision is EFI_FILE_PROTOCOL_REVISION.
struct EFI_FILE_PROTOCOL {
  // Comes first so that it can be read before anything is known about the length of the table.
  UINT64                Revision;
  EFI_FILE_OPEN         Open;
  EFI_FILE_CLOSE        Close;
  EFI_FILE_DELETE       Delete;
  EFI_FILE_READ         Read;
  EFI_FILE_WRITE        Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO     GetInfo;
  EFI_FILE_SET_INFO     SetInfo;
  EFI_FILE_FLUSH        Flush;
  EFI_FILE_OPEN_EX      OpenEx;
  EFI_FILE_READ_EX      ReadEx;
  EFI_FILE_WRITE_EX     WriteEx;
  EFI_FILE_FLUSH_EX     FlushEx;
};
static_assert(offsetof(EFI_FILE_PROTOCOL, Write) == 40, "Write");
static_assert(offsetof(EFI_FILE_PROTOCOL, SetPosition) == 56, "SetPosition");
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64, "GetInfo");
// A revision 1 table is the 8-byte revision and ten pointers, 8 + 10 * 8 = 88. The four calls with
// tokens add 32 bytes for a total of 120.
static_assert(offsetof(EFI_FILE_PROTOCOL, OpenEx) == 88, "revision 1 ends at 88 bytes");
static_assert(sizeof(EFI_FILE_PROTOCOL) == 120, "EFI_FILE_PROTOCOL revision 2");

#endif
