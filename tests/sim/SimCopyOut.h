/** @file
  SimCopyList: how the simulated configuration protocols hand out a list
  (DNS servers): EFI_NOT_FOUND while it is empty, EFI_BUFFER_TOO_SMALL with
  the size needed, else the list and its size.
**/
#ifndef TESTS_SIM_SIM_COPY_OUT_H_
#define TESTS_SIM_SIM_COPY_OUT_H_

#include <Uefi.h>

#include <cstring>
#include <vector>

template <typename T>
EFI_STATUS SimCopyList(const std::vector<T> &items, UINTN *size, VOID *data) {
  if (items.empty()) {
    return EFI_NOT_FOUND;
  }
  const UINTN needed = items.size() * sizeof(T);
  if (*size < needed) {
    *size = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, items.data(), needed);
  *size = needed;
  return EFI_SUCCESS;
}

#endif
