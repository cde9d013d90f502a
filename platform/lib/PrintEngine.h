/** @file
  The one format engine behind every PrintLib front end (private to the
  platform library).
**/
#ifndef PLATFORM_LIB_PRINT_ENGINE_H_
#define PLATFORM_LIB_PRINT_ENGINE_H_

#include <Uefi.h>

/**
  Format into Buffer.  Format is read as 8-bit or UCS-2 text (FormatCharSize
  1 or 2); the output is stored as 8-bit or UCS-2 characters
  (OutputCharSize 1 or 2).  BufferSize is in bytes.  The output is cut to
  the buffer and terminated when it holds at least one character.

  @return the number of characters stored, the terminator excluded.
**/
UINTN PrintEngineFormat(OUT VOID *Buffer, IN UINTN BufferSize, IN UINTN OutputCharSize, IN CONST VOID *Format,
                        IN UINTN FormatCharSize, IN VA_LIST Marker);

#endif
