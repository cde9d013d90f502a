/** @file
  Debug checks.  The application has no debug channel of its own (its trace
  goes to the USB log), so ASSERT and DEBUG compile to nothing; the
  arguments are still type-checked but never evaluated.
**/
#ifndef PLATFORM_DEBUG_LIB_H_
#define PLATFORM_DEBUG_LIB_H_

#include <Uefi.h>

#define ASSERT(Expression)        do { if (false) { (void)(Expression); } } while (0)
#define ASSERT_EFI_ERROR(Status)  ASSERT(!EFI_ERROR(Status))
#define DEBUG(Expression)         do { } while (0)

#endif
