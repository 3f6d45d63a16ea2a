// Locks that tell a file someone is writing from a file free to take: a
// download holds one on its target from the moment it opens it until it has
// unpacked it and made its books, the archiver on each file while it writes
// it, and the book step on each text while it reads it.
//
// A lock belongs to the opened file (its open file description), not to the
// process: two opens of one file exclude each other within one process as
// between two. Closing the descriptor (every duplicate of it) drops the lock.
// Nothing waits: a lock that is taken is said at once.
//
// platform/files.h does the locking: flock(2), or LockFileEx on Windows.
#pragma once

#include <string>

namespace kestrune::files {

enum class LockKind {
    exclusive,  // a writer: no other lock of either kind
    shared,     // a reader: other readers, no writer
};

// Takes the lock on the open file fd without waiting. False only when
// another holder has one that excludes it. A file system that cannot lock
// at all (a lock is advice between our own programs, never a guard against
// others) counts as locked: the work goes on as it would without locks.
bool tryLockFile(int fd, LockKind kind);

// Whether path (native, not followed when a link) still names the file open
// at fd: a lock taken on a file that was removed or replaced meanwhile
// guards nothing.
bool stillNamedBy(int fd, const std::string& path);

}  // namespace kestrune::files
