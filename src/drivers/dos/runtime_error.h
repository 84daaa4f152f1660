// Run-time errors of file and arithmetic operations, numbered as the
// language's run time numbers them (53 file not found, 62 input past end of
// file, ...). Thrown as RuntimeError; before the game's error trap is armed
// main prints the report and ends, afterwards the trap handles it.
#pragma once

#include <string>

namespace hunchly {

enum RuntimeErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDivisionByZero = 11,
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

struct RuntimeError {
  int number;
  std::string where;  // what was being done, for the start-up report
};

// The error number for a failed system call's errno.
int ErrorNumberFromErrno(int error);

// The run time's own words for an error number ("input past end of file").
std::string RuntimeErrorText(int number);

// The sysop's report of an error: "Run-time error 76: path not found
// (opening LOGS/HUNCHLY.LOG)", what was being done left out when unknown.
std::string RuntimeErrorReport(const RuntimeError& error);

[[noreturn]] void ThrowRuntimeError(int number, std::string where);
// Throws the error that errno stands for.
[[noreturn]] void ThrowErrno(std::string where);

}  // namespace hunchly
