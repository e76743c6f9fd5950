// The program's failure: one exception type carrying a DOS-style error number.
#pragma once

#include <stdexcept>
#include <string>

namespace postrix {

// Error numbers the program tells apart (the DOS runtime's numbering).
enum ErrorCode : int {
  kErrOutOfMemory = 7,
  kErrBadFileName = 52,
  kErrFileNotFound = 53,
  kErrBadFileMode = 54,
  kErrFileAlreadyOpen = 55,
  kErrDeviceIo = 57,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrInputPastEnd = 62,
  kErrTooManyFiles = 67,
  kErrPermissionDenied = 70,
  kErrRenameAcrossDisks = 74,
  kErrPathAccess = 75,
  kErrPathNotFound = 76,
  kErrIllegalFunctionCall = 5,
};

// Thrown by the platform layer on every failed operation; caught only where the program's
// rules arm a failure trap.
class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Throws Failure with the given number; `what` names the operation and path for diagnostics.
[[noreturn]] void Fail(int code, const std::string& what);

// Maps an errno value to the program's error number (the one place this mapping lives).
int ErrorFromErrno(int err);

// Throws Failure for errno `err`.
[[noreturn]] void FailErrno(int err, const std::string& what);

// Thrown by EndProcess: the program ends with this status. In main it becomes the exit
// status; in tests it is caught to observe the end.
struct ProcessExit {
  int status;
};

// Ends the program: never returns (throws ProcessExit).
[[noreturn]] void EndProcess(int status);

}  // namespace postrix
