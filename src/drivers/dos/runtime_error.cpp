/*
 * Turns failures into numbered run-time errors and those numbers into text. A failed system call
 * leaves its cause in errno, which is mapped to a number and thrown as a RuntimeError together
 * with what was being done. Whoever catches it can have the number and that context made into a
 * one-line report. The mapping loses detail, since several errno values share one number.
 */
#include "drivers/dos/runtime_error.h"

#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

namespace hunchly {

int ErrorNumberFromErrno(int error) {
  switch (error) {
    case ENOENT:
      // The errno alone cannot tell a missing file from a missing folder, so this gives 53 for
      // both; ThrowFileError makes that distinction.
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ELOOP:
      return kPathFileAccessError;
    case ENOMEM:
      return kOutOfMemory;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    // Every errno without a case above, zero included, becomes 57.
    default:
      return kDeviceIoError;
  }
}

std::string RuntimeErrorText(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kSubscriptOutOfRange:
      return "Subscript out of range";
    case kDivisionByZero:
      return "Division by zero";
    case kOutOfStringSpace:
      return "Out of string space";
    case kBadFileNameOrNumber:
      return "Bad file name or number";
    case kFileNotFound:
      return "File not found";
    case kBadFileMode:
      return "Bad file mode";
    case kFileAlreadyOpen:
      return "File already open";
    case kDeviceIoError:
      return "Device I/O error";
    case kDiskFull:
      return "Disk full";
    case kInputPastEnd:
      return "Input past end of file";
    case kBadRecordNumber:
      return "Bad record number";
    case kBadFileName:
      return "Bad file name";
    case kTooManyFiles:
      return "Too many files";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kDiskNotReady:
      return "Disk not ready";
    case kDiskMediaError:
      return "Disk-media error";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    // Numbers without a case still get a text, so the result is never empty, and
    // RuntimeErrorReport relies on that when it changes the first character.
    default:
      return "Unprintable error";
  }
}

std::string RuntimeErrorReport(const RuntimeError& error) {
  std::string text = RuntimeErrorText(error.number);
  // Only the first letter is lowered, so error 57 reads "device I/O error" with its capitals kept.
  text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  std::string line = "Run-time error " + std::to_string(error.number) + ": " + text;
  if (!error.where.empty()) line += " (" + error.where + ")";
  return line;
}

void ThrowRuntimeError(int number, std::string where) {
  throw RuntimeError{number, std::move(where)};
}

// errno is read only after the caller has built `where`, so nothing between the failed call and
// this point may change it.
void ThrowErrno(std::string where) {
  throw RuntimeError{ErrorNumberFromErrno(errno), std::move(where)};
}

}  // namespace hunchly
