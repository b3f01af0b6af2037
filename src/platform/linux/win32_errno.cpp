/*
 * Translates an errno into a Windows error number through a single switch. The mapping is
 * many-to-one, so the errno cannot be recovered from the result: EACCES, EPERM, EISDIR and EROFS
 * all come back as kAccessDenied.
 */
#include "platform/linux/win32_errno.hpp"

#include <cerrno>

#include "core/os_error.hpp"

namespace tavrix::platform::linux_errors {

std::uint32_t win32_from_errno(int errnum) {
  namespace w = core::win32;
  switch (errnum) {
    case 0:
      return w::kSuccess;
    case ENOENT:
      return w::kFileNotFound;
    case ENOTDIR:
      return w::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return w::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return w::kTooManyOpenFiles;
    case ENOMEM:
      return w::kNotEnoughMemory;
    case ETXTBSY:
    case EBUSY:
      return w::kSharingViolation;
    case EINVAL:
      return w::kInvalidName;
    case ENOEXEC:
      return w::kBadExeFormat;
    case ENAMETOOLONG:
      return w::kFilenameExcedRange;
    case EIO:
      return w::kIoDevice;
    case ELOOP:
      return w::kCantResolveFilename;
    default:
      // An errno without a case of its own ends here, negative values included, so every input
      // yields a number.
      return w::kGenFailure;
  }
}

}  // namespace tavrix::platform::linux_errors
