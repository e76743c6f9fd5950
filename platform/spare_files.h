// New unnamed files made ahead, on a thread of their own, for a run of new files in the same
// folders (a scan's messages and attachments).
//
// Making a file costs the kernel a search for a free inode, and on a file system without a
// journal that search passes over every inode freed in the last minutes (it does not hand one
// out again at once): for a folder on a busy disk as much as the rest of the file's making.
// Here that search is made while the caller does other work: it takes an unnamed file ready
// (opened for writing, as O_TMPFILE makes one), writes it and links it under its name itself,
// so what a crash leaves is the same as before: the whole file under its name, or nothing.
// The files have the permissions and owner that a file made at once has; only their birth
// time is when they were made ahead, a few mails earlier.
//
// The names the caller will give them may be looked up ahead as well: linking a file under a
// name first looks the name up in its folder, a look through one of the folder's blocks; a
// name just looked up and found missing is known missing to the kernel, which then need not
// look again. That is only a hint: the link itself still refuses a name that exists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace postrix::hostfs {

class FolderHandle;

class SpareFiles {
 public:
  // Keeps a few unnamed files ready in each folder of `folders` (held open) from the first time
  // one is asked for there, for `most` files asked for in each at most: no more ready than the
  // caller may still ask for.
  SpareFiles(std::vector<std::shared_ptr<const FolderHandle>> folders, std::size_t most);
  SpareFiles(const SpareFiles&) = delete;
  SpareFiles& operator=(const SpareFiles&) = delete;
  // Stops the thread; the files not taken go (they have no name).
  ~SpareFiles();

  // A descriptor of an unnamed file in `folder`, opened for writing with the mode 0666 less the
  // umask, now the caller's; -1 when none is ready (the caller makes the file itself), also in
  // a process forked from the one that made them, which must not share them.
  int Take(const FolderHandle* folder);
  // Looks up `names` in `folder` ahead, in order, a few ahead of the files taken there.
  void NamesAhead(const FolderHandle* folder, std::vector<std::string> names);

 private:
  struct State;
  // Left alone by a forked copy, whose thread is not there (its lock and its condition may be
  // held for good).
  State* state_;
  unsigned forks_;  // the forks made before this object (see spare_files.cpp)
};

}  // namespace postrix::hostfs
