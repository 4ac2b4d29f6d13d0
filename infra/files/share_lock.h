#pragma once

namespace sonavirex {

// What an opener allows others to do while it holds the file, as advisory
// locks that every opener in this program takes (other programs are not
// bound by them):
//
//                  | held by Reader | held by Writer | held by Exclusive
//   Reader opens   |       ok       |       ok       |     conflict
//   Writer opens   |       ok       |    conflict    |     conflict
//   Exclusive opens|    conflict    |    conflict    |     conflict
//
// flock(2) alone has only shared and exclusive, which cannot let a reader and
// a writer in together while keeping two writers apart. Byte-range
// open-file-description locks (F_OFD_SETLK) can, but the kernel takes a read
// lock only on a readable descriptor and a write lock only on a writable
// one, so a read-only opener that allows no sharing, or a write-only writer,
// could not take the lock it needs. Hence two independent locks, each used
// within what the descriptor allows:
//   - flock: every opener holds it shared, Exclusive holds it exclusive
//     (flock ignores the access mode);
//   - an OFD write lock on one byte far beyond any data, held by writers
//     (whose descriptors are writable) and by nobody else.
// Both belong to the open file description: a second open in the same
// process conflicts like another program, and the kernel drops both when the
// last descriptor closes or the process dies. On Linux flock and OFD locks do
// not see each other, so the two never interfere. Both are tried without
// waiting (LOCK_NB, F_OFD_SETLK) so that a conflict is detected, not waited
// for. (On NFS, flock is emulated by whole-file byte-range locks; there the
// matrix is stricter.)
enum class ShareRole { Reader, Writer, Exclusive };

// 0 when the locks are held; EWOULDBLOCK when another opener's locks forbid
// this role; another errno when locking failed.
int takeShareLock(int fd, ShareRole role);

// For replacing a file through a new inode: on a descriptor of the old file
// (read-only is enough) holds the shared lock, so nobody gets exclusive use
// meanwhile, and checks that no writer holds it. Same results as
// takeShareLock.
int takeReplaceGuard(int fd);

} // namespace sonavirex
