/*
 * Turns error numbers, errno values and the program's end into exceptions for callers to catch.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace postrix {

void Fail(int code, const std::string& what) {
  throw Failure(code, what);
}

int ErrorFromErrno(int err) {
  // Several errno values share one number, so FailErrno adds the strerror text to tell them apart;
  // unlisted ones, such as EIO, become 57.
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kErrPermissionDenied;
    case EISDIR:
      return kErrPathAccess;
    case EEXIST:
    case ENOTEMPTY:
      return kErrFileExists;
    case ENOSPC:
    case EDQUOT:
      return kErrDiskFull;
    case ENOMEM:
      return kErrOutOfMemory;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case EXDEV:
      return kErrRenameAcrossDisks;
    case ENAMETOOLONG:
    case EINVAL:
      return kErrBadFileName;
    default:
      return kErrDeviceIo;
  }
}

void FailErrno(int err, const std::string& what) {
  throw Failure(ErrorFromErrno(err), what + ": " + std::strerror(err));
}

void EndProcess(int status) {
  // ProcessExit is not derived from std::exception, so handlers for Failure let it pass, but catch
  // (...) stops it.
  throw ProcessExit{status};
}

}  // namespace postrix
