/** @file
  The PrintLib format engine.

  One engine serves 8-bit and UCS-2 formats and 8-bit and UCS-2 output: the
  format is read one character at a time through its width, and every
  output character goes through one sink that cuts the text at the buffer's
  end and keeps room for the terminator.  The engine leaves "\n" as it is,
  so the log file gets the single byte 0x0A; Print alone turns it into
  "\r\n" on its way to the console.
**/
#include "PrintEngine.h"

#define FLAG_LEFT_JUSTIFY 0x01U
#define FLAG_ZERO_PAD     0x02U
#define FLAG_PLUS_SIGN    0x04U
#define FLAG_BLANK_SIGN   0x08U
#define FLAG_LONG         0x10U

/// Digits of the largest 64-bit number in decimal (20) and hex (16), with room.
#define NUMBER_DIGITS_MAX 24

typedef struct {
  VOID        *Buffer;
  UINTN        OutputCharSize;
  UINTN        Capacity;       // characters, the terminator included
  UINTN        Count;          // characters stored so far
  CONST VOID  *Format;
  UINTN        FormatCharSize;
  UINTN        FormatIndex;
  va_list      Args;
} PRINT_STATE;

/// One conversion's flags, width and precision.
typedef struct {
  UINT32 Flags;
  UINTN  Width;
  UINTN  Precision;
  BOOLEAN HasPrecision;
} PRINT_FIELD;

/** TRUE once the buffer holds as many characters as it can (terminator
    excluded): every further character is dropped. */
static BOOLEAN SinkFull(IN CONST PRINT_STATE *State)
{
  return (State->Count + 1 >= State->Capacity) ? TRUE : FALSE;
}

/** Store one character unless the buffer is full.  8-bit output keeps the
    low byte of the character. */
static VOID EmitChar(IN OUT PRINT_STATE *State, IN CHAR16 Character)
{
  if (SinkFull(State)) {
    return;
  }
  if (State->OutputCharSize == sizeof(CHAR16)) {
    ((CHAR16 *)State->Buffer)[State->Count] = Character;
  } else {
    ((CHAR8 *)State->Buffer)[State->Count] = (CHAR8)(Character & 0xFF);
  }
  State->Count++;
}

/** Store Count copies of Character (padding). */
static VOID EmitRepeated(IN OUT PRINT_STATE *State, IN CHAR16 Character, IN UINTN Count)
{
  for (UINTN Index = 0; Index < Count && !SinkFull(State); Index++) {
    EmitChar(State, Character);
  }
}

/** Terminate the output after the last stored character. */
static VOID Terminate(IN OUT PRINT_STATE *State)
{
  if (State->OutputCharSize == sizeof(CHAR16)) {
    ((CHAR16 *)State->Buffer)[State->Count] = 0;
  } else {
    ((CHAR8 *)State->Buffer)[State->Count] = 0;
  }
}

/** The format character at the current position (0 at the end). */
static CHAR16 PeekFormat(IN CONST PRINT_STATE *State)
{
  if (State->FormatCharSize == sizeof(CHAR16)) {
    return ((CONST CHAR16 *)State->Format)[State->FormatIndex];
  }
  return (CHAR16)(UINT8)((CONST CHAR8 *)State->Format)[State->FormatIndex];
}

/** The format character at the current position; moves past it unless it
    is the terminator. */
static CHAR16 NextFormat(IN OUT PRINT_STATE *State)
{
  CHAR16 Character = PeekFormat(State);

  if (Character != 0) {
    State->FormatIndex++;
  }
  return Character;
}

/** Read a decimal number of the format (a width or a precision). */
static UINTN ReadFormatNumber(IN OUT PRINT_STATE *State)
{
  UINTN Number = 0;

  while (PeekFormat(State) >= u'0' && PeekFormat(State) <= u'9') {
    if (Number < 100000) {   // wider than any buffer: stop growing
      Number = Number * 10 + (UINTN)(NextFormat(State) - u'0');
    } else {
      NextFormat(State);
    }
  }
  return Number;
}

/** Parse flags, width, precision and the 'l'/'L' size of one conversion,
    up to (not including) the conversion character. */
static VOID ParseField(IN OUT PRINT_STATE *State, OUT PRINT_FIELD *Field)
{
  Field->Flags = 0;
  Field->Width = 0;
  Field->Precision = 0;
  Field->HasPrecision = FALSE;

  for (;;) {
    CHAR16 Character = PeekFormat(State);

    if (Character == u'-') {
      Field->Flags |= FLAG_LEFT_JUSTIFY;
    } else if (Character == u'+') {
      Field->Flags |= FLAG_PLUS_SIGN;
    } else if (Character == u' ') {
      Field->Flags |= FLAG_BLANK_SIGN;
    } else if (Character == u'0') {
      Field->Flags |= FLAG_ZERO_PAD;
    } else if (Character == u',') {
      // Thousands separators are not produced; the flag is accepted.
    } else if (Character == u'l' || Character == u'L') {
      Field->Flags |= FLAG_LONG;
    } else if (Character >= u'1' && Character <= u'9') {
      Field->Width = ReadFormatNumber(State);
      continue;
    } else if (Character == u'*') {
      INT32 Width = va_arg(State->Args, int);
      // A negative width asks for left justification.  Its magnitude is
      // taken in unsigned arithmetic: the most negative int has no
      // positive twin.
      if (Width < 0) {
        Field->Flags |= FLAG_LEFT_JUSTIFY;
      }
      Field->Width = (Width < 0) ? (UINTN)(0U - (UINT32)Width) : (UINTN)(UINT32)Width;
    } else if (Character == u'.') {
      NextFormat(State);
      Field->HasPrecision = TRUE;
      if (PeekFormat(State) == u'*') {
        INT32 Precision = va_arg(State->Args, int);
        Field->Precision = (Precision < 0) ? 0 : (UINTN)Precision;
      } else {
        Field->Precision = ReadFormatNumber(State);
        continue;
      }
    } else {
      return;
    }
    NextFormat(State);
  }
}

/** Blanks needed to pad a field of Length characters to the width. */
static UINTN PaddingFor(IN CONST PRINT_FIELD *Field, IN UINTN Length)
{
  return (Field->Width > Length) ? Field->Width - Length : 0;
}

/** Store a string (8-bit or UCS-2 by CharSize) as a field: at most
    Precision characters when one is given, padded to the width. */
static VOID EmitString(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field, IN CONST VOID *String,
                       IN UINTN CharSize)
{
  static CONST CHAR8 NullText[] = "<null string>";
  UINTN Length = 0;
  UINTN Limit  = Field->HasPrecision ? Field->Precision : MAX_UINTN;

  if (String == NULL) {
    String   = NullText;
    CharSize = sizeof(CHAR8);
  }
  if (CharSize == sizeof(CHAR16)) {
    while (Length < Limit && ((CONST CHAR16 *)String)[Length] != 0) {
      Length++;
    }
  } else {
    while (Length < Limit && ((CONST CHAR8 *)String)[Length] != 0) {
      Length++;
    }
  }

  if ((Field->Flags & FLAG_LEFT_JUSTIFY) == 0) {
    EmitRepeated(State, u' ', PaddingFor(Field, Length));
  }
  for (UINTN Index = 0; Index < Length && !SinkFull(State); Index++) {
    EmitChar(State, (CharSize == sizeof(CHAR16)) ? ((CONST CHAR16 *)String)[Index]
                                                 : (CHAR16)(UINT8)((CONST CHAR8 *)String)[Index]);
  }
  if ((Field->Flags & FLAG_LEFT_JUSTIFY) != 0) {
    EmitRepeated(State, u' ', PaddingFor(Field, Length));
  }
}

/**
  Store a number as a field.  Magnitude is the absolute value; Sign is the
  sign character to show (0 for none).  Precision sets the minimum number
  of digits; without one, the '0' flag pads with zeros to the width.
**/
static VOID EmitNumber(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field, IN UINT64 Magnitude, IN CHAR16 Sign,
                       IN UINT32 Radix, IN BOOLEAN UpperCase)
{
  static CONST CHAR8 LowerDigits[] = "0123456789abcdef";
  static CONST CHAR8 UpperDigits[] = "0123456789ABCDEF";
  CONST CHAR8 *Digits = UpperCase ? UpperDigits : LowerDigits;
  CHAR16 Reversed[NUMBER_DIGITS_MAX];
  UINTN  DigitCount = 0;
  UINTN  MinDigits  = Field->HasPrecision ? Field->Precision : 1;
  UINTN  SignLength = (Sign != 0) ? 1 : 0;
  UINTN  ZeroCount;
  UINTN  FieldLength;

  do {
    Reversed[DigitCount++] = (CHAR16)Digits[Magnitude % Radix];
    Magnitude /= Radix;
  } while (Magnitude != 0);

  ZeroCount = (MinDigits > DigitCount) ? MinDigits - DigitCount : 0;
  if (!Field->HasPrecision && (Field->Flags & (FLAG_ZERO_PAD | FLAG_LEFT_JUSTIFY)) == FLAG_ZERO_PAD &&
      Field->Width > DigitCount + SignLength) {
    ZeroCount = Field->Width - DigitCount - SignLength;
  }
  FieldLength = SignLength + ZeroCount + DigitCount;

  if ((Field->Flags & FLAG_LEFT_JUSTIFY) == 0) {
    EmitRepeated(State, u' ', PaddingFor(Field, FieldLength));
  }
  if (Sign != 0) {
    EmitChar(State, Sign);
  }
  EmitRepeated(State, u'0', ZeroCount);
  while (DigitCount > 0 && !SinkFull(State)) {
    EmitChar(State, Reversed[--DigitCount]);
  }
  if ((Field->Flags & FLAG_LEFT_JUSTIFY) != 0) {
    EmitRepeated(State, u' ', PaddingFor(Field, FieldLength));
  }
}

/** %d and %i: a signed 32-bit value, or 64-bit with 'l'/'L'. */
static VOID EmitSigned(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field)
{
  INT64  Value;
  UINT64 Magnitude;
  CHAR16 Sign = 0;

  if ((Field->Flags & FLAG_LONG) != 0) {
    Value = va_arg(State->Args, INT64);
  } else {
    Value = (INT32)va_arg(State->Args, int);
  }
  // Negate in unsigned arithmetic: the most negative value has no positive twin.
  Magnitude = (Value < 0) ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
  if (Value < 0) {
    Sign = u'-';
  } else if ((Field->Flags & FLAG_PLUS_SIGN) != 0) {
    Sign = u'+';
  } else if ((Field->Flags & FLAG_BLANK_SIGN) != 0) {
    Sign = u' ';
  }
  EmitNumber(State, Field, Magnitude, Sign, 10, FALSE);
}

/** %u, %x and %X: an unsigned 32-bit value, or 64-bit with 'l'/'L'. */
static VOID EmitUnsigned(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field, IN UINT32 Radix, IN BOOLEAN UpperCase)
{
  UINT64 Value;

  if ((Field->Flags & FLAG_LONG) != 0) {
    Value = va_arg(State->Args, UINT64);
  } else {
    Value = (UINT32)va_arg(State->Args, unsigned int);
  }
  EmitNumber(State, Field, Value, 0, Radix, UpperCase);
}

/** %p: the pointer as 16 uppercase hex digits. */
static VOID EmitPointer(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field)
{
  PRINT_FIELD PointerField = *Field;

  PointerField.HasPrecision = TRUE;
  PointerField.Precision    = sizeof(VOID *) * 2;
  EmitNumber(State, &PointerField, (UINT64)(UINTN)va_arg(State->Args, VOID *), 0, 16, TRUE);
}

/** Store Count hex digits of Value, lowercase, zero-filled. */
static VOID EmitHexDigits(IN OUT PRINT_STATE *State, IN UINT64 Value, IN UINTN Count)
{
  PRINT_FIELD Field = { 0, 0, Count, TRUE };

  EmitNumber(State, &Field, Value, 0, 16, FALSE);
}

/** %g: an EFI_GUID * in its registry form, lowercase. */
static VOID EmitGuid(IN OUT PRINT_STATE *State, IN CONST PRINT_FIELD *Field)
{
  CONST EFI_GUID *Guid = va_arg(State->Args, CONST EFI_GUID *);

  if (Guid == NULL) {
    EmitString(State, Field, "<null guid>", sizeof(CHAR8));
    return;
  }
  EmitHexDigits(State, Guid->Data1, 8);
  EmitChar(State, u'-');
  EmitHexDigits(State, Guid->Data2, 4);
  EmitChar(State, u'-');
  EmitHexDigits(State, Guid->Data3, 4);
  EmitChar(State, u'-');
  for (UINTN Index = 0; Index < 8; Index++) {
    if (Index == 2) {
      EmitChar(State, u'-');
    }
    EmitHexDigits(State, Guid->Data4[Index], 2);
  }
}

/** One conversion after its '%'.  An unknown conversion character is
    printed as it stands and takes no argument. */
static VOID EmitConversion(IN OUT PRINT_STATE *State)
{
  PRINT_FIELD Field;
  CHAR16     Conversion;

  ParseField(State, &Field);
  Conversion = NextFormat(State);
  switch (Conversion) {
    case u'd':
    case u'i':
      EmitSigned(State, &Field);
      break;
    case u'u':
      EmitUnsigned(State, &Field, 10, FALSE);
      break;
    case u'x':
      EmitUnsigned(State, &Field, 16, FALSE);
      break;
    case u'X':
      EmitUnsigned(State, &Field, 16, TRUE);
      break;
    case u'p':
      EmitPointer(State, &Field);
      break;
    case u'c':
      EmitChar(State, (CHAR16)va_arg(State->Args, int));
      break;
    case u's':
    case u'S':
      EmitString(State, &Field, va_arg(State->Args, CONST CHAR16 *), sizeof(CHAR16));
      break;
    case u'a':
      EmitString(State, &Field, va_arg(State->Args, CONST CHAR8 *), sizeof(CHAR8));
      break;
    case u'g':
      EmitGuid(State, &Field);
      break;
    case 0:
      break;   // a lone '%' at the end of the format
    default:
      EmitChar(State, Conversion);   // "%%" and unknown conversions
      break;
  }
}

/** Format into Buffer; see PrintEngine.h. */
UINTN PrintEngineFormat(OUT VOID *Buffer, IN UINTN BufferSize, IN UINTN OutputCharSize, IN CONST VOID *Format,
                        IN UINTN FormatCharSize, IN VA_LIST Marker)
{
  PRINT_STATE State;

  if (Buffer == NULL || BufferSize < OutputCharSize) {
    return 0;
  }
  State.Buffer         = Buffer;
  State.OutputCharSize = OutputCharSize;
  State.Capacity       = BufferSize / OutputCharSize;
  State.Count          = 0;
  State.Format         = Format;
  State.FormatCharSize = FormatCharSize;
  State.FormatIndex    = 0;

  if (Format != NULL) {
    va_copy(State.Args, Marker);
    while (PeekFormat(&State) != 0 && !SinkFull(&State)) {
      CHAR16 Character = NextFormat(&State);

      if (Character == u'%') {
        EmitConversion(&State);
      } else {
        EmitChar(&State, Character);
      }
    }
    va_end(State.Args);
  }
  Terminate(&State);
  return State.Count;
}
