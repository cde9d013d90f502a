/** @file
  The log upload of an image built with LOG_UPLOAD: at the run's end the
  memory log is PUT to the lab server's folder as
  "<MAC>-<UTC date and time>-<run number>.log", over the interface the run
  used, through the same HTTPS stack as the download.
**/
#ifndef SEQUENCE_LOG_UPLOAD_H_
#define SEQUENCE_LOG_UPLOAD_H_

#include <Uefi.h>
#include "netif/IfConfig.h"

/// Characters of the upload's file name, terminator included.
#define LOG_UPLOAD_NAME_SIZE 80

/// Characters of the file's whole URL, terminator included.
#define LOG_UPLOAD_URL_SIZE 184

/**
  Send the run's log to the lab server: one line on the screen and in the
  log says where it went or why it could not.  Nothing in an image without
  the upload.  Never changes the run's result.
**/
VOID UploadRunLog(VOID);

/**
  The file name "<MAC>-<YYYYMMDD>T<hhmmss>Z-<Run>.log" into Name: the MAC of
  NicData as hex digits, Time as UTC (a reading with a time zone is moved to
  UTC; one without is taken as UTC).
**/
VOID LogUploadFileName(OUT CHAR16 *Name, IN UINTN Size, IN CONST IFCONFIG_NIC_DATA *NicData,
                       IN CONST EFI_TIME *Time, IN UINT32 Run);

/** The number of this run: one more than the last run's, kept in a
    non-volatile variable of our own; 0 when the variable cannot be read. **/
UINT32 LogUploadNextRunNumber(VOID);

#endif
