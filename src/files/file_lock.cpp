/*
 * Thin wrappers passing the lock request and the path check straight to platform/files.h.
 */
#include "files/file_lock.h"

#include "platform/files.h"

namespace kestrune::files {

bool tryLockFile(int fd, LockKind kind) { return platform::tryLock(fd, kind == LockKind::exclusive); }

bool stillNamedBy(int fd, const std::string& path) { return platform::stillNamedBy(fd, path); }

}  // namespace kestrune::files
