/** @file
  Doubly linked lists, string lengths and comparisons, safe string copies and
  the decimal parser.

  The safe-string operations check their arguments in the order of the UEFI
  (EDK II) safe-string rules and return the first failure:
    EFI_INVALID_PARAMETER  NULL pointer, zero maximum or a maximum above
                           RSIZE_MAX (1000000 characters)
    EFI_BAD_BUFFER_SIZE    StrCatS/StrnCatS: no terminator within DestMax
    EFI_BUFFER_TOO_SMALL   the result and its terminator do not fit
    EFI_ACCESS_DENIED      source and destination overlap
  On success the destination is terminated.  A copy that does not fit
  (EFI_BUFFER_TOO_SMALL from StrCpyS, StrnCpyS or AsciiStrToUnicodeStrS)
  leaves the destination an empty string, so a stale line is never printed,
  unless the destination lies over the source, which is then left alone.
  Every other failure, and every failed concatenation, leaves the
  destination as it was.
**/
#ifndef PLATFORM_BASE_LIB_H_
#define PLATFORM_BASE_LIB_H_

#include <Uefi.h>

/// Largest string length (in characters) the safe-string operations accept.
#define RSIZE_MAX       1000000
#define ASCII_RSIZE_MAX 1000000

//
// Doubly linked lists.  A list is a head entry; an empty list's head links
// to itself.  Records embed a LIST_ENTRY and are reached with BASE_CR.
//
typedef struct _LIST_ENTRY LIST_ENTRY;
struct _LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};

#define INITIALIZE_LIST_HEAD_VARIABLE(ListHead) { &(ListHead), &(ListHead) }

/** Make ListHead an empty list; returns ListHead. */
LIST_ENTRY *InitializeListHead(IN OUT LIST_ENTRY *ListHead);

/** Insert Entry right after the head; returns ListHead. */
LIST_ENTRY *InsertHeadList(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);

/** Insert Entry before the head, at the end of the list; returns ListHead. */
LIST_ENTRY *InsertTailList(IN OUT LIST_ENTRY *ListHead, IN OUT LIST_ENTRY *Entry);

/** The first entry, or List itself when the list is empty. */
LIST_ENTRY *GetFirstNode(IN CONST LIST_ENTRY *List);

/** The entry after Node, or List itself after the last entry. */
LIST_ENTRY *GetNextNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

/** The entry before Node, or List itself before the first entry. */
LIST_ENTRY *GetPreviousNode(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

/** TRUE when the list has no entries. */
BOOLEAN IsListEmpty(IN CONST LIST_ENTRY *ListHead);

/** TRUE when Node is the head itself, i.e. a walk has passed the end. */
BOOLEAN IsNull(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

/** TRUE when Node is the last entry of the list. */
BOOLEAN IsNodeAtEnd(IN CONST LIST_ENTRY *List, IN CONST LIST_ENTRY *Node);

/** Unlink Entry from its list; returns the entry that followed it.  The
    entry's own links are left as they were. */
LIST_ENTRY *RemoveEntryList(IN CONST LIST_ENTRY *Entry);

//
// UCS-2 strings.
//

/** Characters before the terminator. */
UINTN StrLen(IN CONST CHAR16 *String);

/** Characters before the terminator, but at most MaxSize; 0 for a NULL
    string or a MaxSize of 0. */
UINTN StrnLenS(IN CONST CHAR16 *String, IN UINTN MaxSize);

/** Copy Source with its terminator into Destination of DestMax characters. */
RETURN_STATUS StrCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source);

/** Copy at most Length characters of Source into Destination of DestMax
    characters and terminate it.  Fails with EFI_BUFFER_TOO_SMALL only when
    Length >= DestMax and Source has DestMax or more characters. */
RETURN_STATUS StrnCpyS(OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length);

/** Append Source to the string in Destination of DestMax characters. */
RETURN_STATUS StrCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source);

/** Append at most Length characters of Source to the string in Destination. */
RETURN_STATUS StrnCatS(IN OUT CHAR16 *Destination, IN UINTN DestMax, IN CONST CHAR16 *Source, IN UINTN Length);

/** Compare two strings: 0 when equal, else the difference of the first
    differing characters. */
INTN StrCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString);

/** Compare at most Length characters of two strings. */
INTN StrnCmp(IN CONST CHAR16 *FirstString, IN CONST CHAR16 *SecondString, IN UINTN Length);

//
// 8-bit strings.
//

/** Bytes before the terminator. */
UINTN AsciiStrLen(IN CONST CHAR8 *String);

/** Bytes before the terminator, but at most MaxSize; 0 for NULL or 0. */
UINTN AsciiStrnLenS(IN CONST CHAR8 *String, IN UINTN MaxSize);

/** Compare two 8-bit strings: 0 when equal, else the difference of the first
    differing bytes as unsigned values. */
INTN AsciiStrCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString);

/** Compare at most Length bytes of two 8-bit strings. */
INTN AsciiStrnCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString, IN UINTN Length);

/** Compare two 8-bit strings with A-Z taken as a-z (HTTP header names). */
INTN AsciiStriCmp(IN CONST CHAR8 *FirstString, IN CONST CHAR8 *SecondString);

/** Copy an 8-bit string into a UCS-2 Destination of DestMax characters,
    each byte widened to one character. */
RETURN_STATUS AsciiStrToUnicodeStrS(IN CONST CHAR8 *Source, OUT CHAR16 *Destination, IN UINTN DestMax);

/**
  Read an unsigned decimal number.  Skips blanks and tabs, then leading
  zeros, and reads digits up to the first non-digit.  EndPointer (optional)
  receives the address of that first unread byte.

  @retval EFI_SUCCESS            *Data holds the number (0 when there are no digits).
  @retval EFI_UNSUPPORTED        the number exceeds MAX_UINTN; *Data = MAX_UINTN.
  @retval EFI_INVALID_PARAMETER  String or Data NULL, or String longer than
                                 ASCII_RSIZE_MAX bytes.
**/
RETURN_STATUS AsciiStrDecimalToUintnS(IN CONST CHAR8 *String, OUT CHAR8 **EndPointer OPTIONAL, OUT UINTN *Data);

#endif
