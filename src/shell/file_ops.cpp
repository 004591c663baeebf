/*
 * Carries out the page's file work with calls relative to an open folder descriptor instead of
 * whole paths. The path operations first go through walk, which hands back the open parent folder
 * and the last name, and then act on that pair. A page's write goes through data_bytes,
 * open_for_write and write_all in turn, and rename_file can then put the finished file under its
 * final name. No state is kept between calls, and failures come back as results with the system's
 * error text.
 */
#include "shell/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fd.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace quenby::shell {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using platform::os_error_text;

namespace {

using platform::Fd;

// The error number is passed in, so building the message cannot disturb it.
Failure os_failure(const std::string& what, const fs::path& p, int err) {
  return step_failed(what + " " + p.string(), os_error_text(err));
}

// The folder that holds the last component, opened without following a
// link on the way, and that last component's name. With `create`, missing
// folders on the way are made.
struct Parent {
  Fd dir;
  std::string name;
};

// Opens each folder relative to the one before, so a folder already passed cannot be swapped for
// another. With folder /d and full /d/a/b.txt the parts are "a" and "b.txt": "a" is opened, and
// "b.txt" is left for the caller to act on. `full` must be normalised, as only a leading ".." is
// looked for. `err` keeps the system's error number, or 0 when the path itself was refused.
Result<Parent> walk(const fs::path& folder, const fs::path& full, bool create, int& err) {
  err = 0;
  fs::path rel = full.lexically_relative(folder);
  std::vector<std::string> parts;
  for (const auto& c : rel)
    if (!c.empty() && c != ".") parts.push_back(c.string());
  // No parts means the data folder itself, which no operation here may take as its target.
  if (parts.empty() || parts.front() == "..") return fail("the path is not inside the data folder: " + full.string());
  // Only the data folder is opened by its full path, so it may itself be reached through a link.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    err = errno;
    return os_failure("opening", folder, err);
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A folder that exists already is fine here; if the name is something else, the open below
    // fails.
    if (create && ::mkdirat(dir.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      err = errno;
      return os_failure("creating", full, err);
    }
    Fd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      err = errno;
      return os_failure("opening", full, err);
    }
    dir = std::move(next);
  }
  return Parent{std::move(dir), parts.back()};
}

// Empties the folder depth first, then removes it, since the system removes only empty folders. It
// stops at the first failure, and what was removed by then stays removed.
Result<void> remove_tree(int parent, const std::string& name, const fs::path& shown) {
  int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_failure("removing", shown, errno);
  // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
  // must it be closed by hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return os_failure("removing", shown, err);
  }
  Result<void> out;
  while (dirent* e = ::readdir(d)) {
    std::string child = e->d_name;
    if (child == "." || child == "..") continue;
    struct stat st{};
    // An entry that cannot be examined is passed over. If it is still there, removing the folder
    // below fails and reports it.
    if (::fstatat(fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out = remove_tree(fd, child, shown / child);
    } else if (::unlinkat(fd, child.c_str(), 0) != 0) {
      out = os_failure("removing", shown / child, errno);
    }
    if (!out) break;
  }
  ::closedir(d);
  if (!out) return out;
  if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) return os_failure("removing", shown, errno);
  return {};
}

}  // namespace

// A missing folder on the way means the file does not exist, which is an answer and not a failure.
// A path outside the folder leaves `err` at 0 and so stays a failure.
Result<bool> file_exists(const fs::path& folder, const fs::path& full) {
  int err = 0;
  auto parent = walk(folder, full, false, err);
  if (!parent) {
    if (err == ENOENT || err == ENOTDIR) return false;
    return parent.failure();
  }
  struct stat st{};
  if (::fstatat(parent->dir.get(), parent->name.c_str(), &st, 0) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return os_failure("checking", full, errno);
}

// `recursive` also lets walk make the missing parents; without it, both a missing parent and an
// existing target are failures.
Result<void> make_folder(const fs::path& folder, const fs::path& full, bool recursive) {
  int err = 0;
  TRY_ASSIGN(Parent parent, walk(folder, full, recursive, err));
  if (::mkdirat(parent.dir.get(), parent.name.c_str(), 0700) != 0) {
    // Saved at once, because the check below may overwrite errno.
    int e = errno;
    struct stat st{};
    // Asked with its parents, a folder that is already there is fine.
    if (recursive && e == EEXIST && ::fstatat(parent.dir.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      return {};
    return os_failure("creating", full, e);
  }
  return {};
}

Result<Json> list_folder(const fs::path& folder, const fs::path& full) {
  int err = 0;
  TRY_ASSIGN(Parent parent, walk(folder, full, false, err));
  int fd = ::openat(parent.dir.get(), parent.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return os_failure("reading the folder", full, errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return os_failure("reading the folder", full, e);
  }
  // Made an array from the start, so that an empty folder answers [] and not null.
  Json out = Json::array();
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // The entry is examined without following links, so a link to a folder has only isSymlink set,
    // and a socket or pipe has none of the three.
    out.push_back(Json{{"name", name},
                       {"isDirectory", S_ISDIR(st.st_mode)},
                       {"isFile", S_ISREG(st.st_mode)},
                       {"isSymlink", S_ISLNK(st.st_mode)}});
  }
  ::closedir(d);
  return out;
}

Result<void> remove_path(const fs::path& folder, const fs::path& full, bool recursive) {
  int err = 0;
  TRY_ASSIGN(Parent parent, walk(folder, full, false, err));
  struct stat st{};
  if (::fstatat(parent.dir.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return os_failure("removing", full, errno);
  if (S_ISDIR(st.st_mode)) {
    if (recursive) return remove_tree(parent.dir.get(), parent.name, full);
    // Without `recursive` only an empty folder goes; the system refuses one with entries.
    if (::unlinkat(parent.dir.get(), parent.name.c_str(), AT_REMOVEDIR) != 0) return os_failure("removing", full, errno);
    return {};
  }
  // A link is removed itself, never what it points to.
  if (::unlinkat(parent.dir.get(), parent.name.c_str(), 0) != 0) return os_failure("removing", full, errno);
  return {};
}

// On success the caller owns the descriptor and must close it. The parent folder must already
// exist.
Result<int> open_for_write(const fs::path& folder, const fs::path& full, const OpenOptions& o) {
  int err = 0;
  TRY_ASSIGN(Parent parent, walk(folder, full, false, err));
  int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  if (o.create || o.create_new) flags |= O_CREAT;
  // With O_EXCL an existing name makes the open fail, so createNew never touches an older file.
  if (o.create_new) flags |= O_EXCL;
  // Appending wins over truncating, so a caller that leaves `truncate` at its default of true
  // still keeps the old content.
  if (o.append) flags |= O_APPEND;
  else if (o.truncate) flags |= O_TRUNC;
  int fd = ::openat(parent.dir.get(), parent.name.c_str(), flags, 0600);
  if (fd < 0) return os_failure("opening", full, errno);
  struct stat st{};
  // Checked on the open descriptor, so the answer is about the very file that will be written.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("opening " + full.string() + ": not a regular file");
  }
  return fd;
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the 6
// from offset 4. After a failure the bytes already written stay in the file.
Result<void> write_all(int fd, const std::string& bytes, const std::string& what) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal arrived before anything was written, so the same piece is tried again.
      if (errno == EINTR) continue;
      return step_failed("writing " + what, os_error_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

Result<void> rename_file(const fs::path& folder, const fs::path& from, const fs::path& to) {
  int err = 0;
  TRY_ASSIGN(Parent source, walk(folder, from, false, err));
  TRY_ASSIGN(Parent target, walk(folder, to, false, err));
  {
    // Opened only to check and flush it; O_NOFOLLOW makes a link as the source fail here.
    Fd file(::openat(source.dir.get(), source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return os_failure("renaming", from, errno);
    struct stat st{};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return fail("renaming " + from.string() + ": not a regular file");
    // A full disk may only show here, before the file takes the final name.
    if (const std::error_code flushed = platform::flush_open_file(file.get()))
      return step_failed("renaming " + from.string(), os_error_text(flushed.value()));
  }
  // Uses the two folders held since the walks, so both ends stay in the folders that were reached
  // then.
  if (::renameat(source.dir.get(), source.name.c_str(), target.dir.get(), target.name.c_str()) != 0)
    return os_failure("renaming", from, errno);
  // The new name itself lasts past a crash once its folder is flushed; a
  // failure here leaves the file whole under one name or the other.
  (void)platform::flush_open_file(target.dir.get());
  return {};
}

Result<std::string> data_bytes(const Json& args) {
  auto it = args.find("data");
  if (it == args.end()) return fail("invalid args `data`: missing the bytes to write");
  if (it->is_string()) return it->get<std::string>();
  if (!it->is_array()) return fail("invalid args `data`: expected a text or an array of bytes");
  std::string out;
  out.reserve(it->size());
  for (const Json& b : *it) {
    // [72, 105] gives "Hi", while -1, 256 and 1.5 are refused. An unsigned number too large for
    // int64 turns negative in the conversion and is refused as well.
    if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
      return fail("invalid args `data`: expected byte values");
    out.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  return out;
}

}  // namespace quenby::shell
