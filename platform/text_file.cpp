// Text files by the program's line rule: the reader, and the writer (on the disk or into a
// file held in memory).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/error.h"
#include "platform/files.h"
#include "platform/host_io.h"
#include "platform/memory_files.h"

namespace postrix {

using hostfs::FailPath;
using hostfs::Fd;
using hostfs::FinishRewrite;
using hostfs::OpenForRewrite;
using hostfs::WriteFully;

namespace {

// A text writer writes its buffer out once it holds this much.
constexpr std::size_t kWriteChunk = 64 * 1024;

}  // namespace

TextReader::TextReader(std::string data, std::size_t start) : data_(std::move(data)), pos_(start) {}

// A NUL byte still counts as text that is left: a file whose last line end is followed by a
// NUL (as the message editor leaves it) reads one more, empty line.
bool TextReader::Eof() const {
  return pos_ >= data_.size();
}

// A line ends at CR (a CR LF is one line end; a lone LF is text of the line) or at the end of
// the data; NUL bytes are dropped. The line is found with memchr and copied in runs.
std::string TextReader::ReadLine() {
  if (Eof()) Fail(kErrInputPastEnd, "input past end of file");
  const char* begin = data_.data() + pos_;
  const std::size_t left = data_.size() - pos_;
  const void* cr = std::memchr(begin, '\r', left);
  const std::size_t length =
      cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : left;
  std::string line;
  const char* end = begin + length;
  for (const char* run = begin; run < end;) {
    const void* nul = std::memchr(run, '\0', static_cast<std::size_t>(end - run));
    const char* stop = nul != nullptr ? static_cast<const char*>(nul) : end;
    line.append(run, stop);
    run = stop + (nul != nullptr ? 1 : 0);
  }
  pos_ += length;
  if (cr != nullptr) {
    ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
  }
  return line;
}

// ---- TextWriter ----

struct TextWriter::Impl {
  std::string path;
  int fd = -1;
  bool null_device = false;
  bool closed = false;
  bool rewrite = false;  // opened by OpenForRewrite
  std::string buffer;
  FaultPlan* faults = nullptr;
  // A file held in memory: its key there (`path` is then the host path it stands for).
  std::shared_ptr<MemoryFiles> memory;
  std::string key;

  // Writes the buffer out; an injected failure writes half of it first.
  int WriteBuffer(int to) {
    int err = FaultPlan::Ask(faults, "write", path);
    const std::string_view part =
        err != 0 ? std::string_view(buffer).substr(0, buffer.size() / 2) : buffer;
    if (memory) {
      if (HeldFile* f = memory->Find(key)) {
        f->present = true;
        f->bytes.append(part);
        if (f->bytes.size() > kMaxHeldBytes) {
          const int out_err = memory->WriteOut(key);
          if (err == 0) err = out_err;
        }
      } else {
        // Written out to the disk for a program started meanwhile: the rest goes after it.
        Fd disk(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
        const int disk_err = disk.get() < 0 ? errno : WriteFully(disk.get(), part);
        if (err == 0) err = disk_err;
      }
    } else if (err != 0) {
      WriteFully(to, part);
    } else {
      err = WriteFully(to, buffer);
    }
    buffer.clear();
    return err;
  }
  void Flush() {
    if ((fd >= 0 || memory) && !buffer.empty()) {
      if (int err = WriteBuffer(fd); err != 0) FailErrno(err, "write " + path);
    }
  }
};

TextWriter::TextWriter(std::string host_path, bool append, bool null_device, FaultPlan* faults)
    : TextWriter(hostfs::HostPlace(std::move(host_path)), append, null_device, faults) {}

TextWriter::TextWriter(const hostfs::HostPlace& place, bool append, bool null_device,
                       FaultPlan* faults)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = place.host;
  impl_->null_device = null_device;
  impl_->faults = faults;
  if (null_device) return;
  impl_->fd =
      append ? ::openat(place.dir(), place.at(), O_WRONLY | O_CREAT | O_CLOEXEC | O_APPEND, 0666)
             : OpenForRewrite(place, 0666);
  impl_->rewrite = !append;
  if (impl_->fd < 0) FailPath(errno, append ? "append" : "create", impl_->path);
}

TextWriter::TextWriter(std::shared_ptr<MemoryFiles> memory, std::string key, std::string host_path,
                       FaultPlan* faults)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(host_path);
  impl_->faults = faults;
  impl_->memory = std::move(memory);
  impl_->key = std::move(key);
}

TextWriter::TextWriter(TextWriter&&) noexcept = default;

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this != &other) {
    try {
      Close();
    } catch (...) {  // a failure to write the old file out is lost, as in the destructor
    }
    impl_ = std::move(other.impl_);
  }
  return *this;
}

TextWriter::~TextWriter() {
  try {
    Close();
  } catch (...) {  // the destructor swallows write failures; Close() reports them
  }
}

void TextWriter::WriteLine(std::string_view line) {
  Write(line);
  Write("\r\n");
}

void TextWriter::Write(std::string_view bytes) {
  if (!impl_ || impl_->closed) Fail(kErrBadFileName, "write to a closed file");
  if (impl_->null_device) return;
  impl_->buffer.append(bytes);
  if (impl_->buffer.size() >= kWriteChunk) impl_->Flush();
}

void TextWriter::Close() {
  if (!impl_ || impl_->closed) return;
  impl_->closed = true;
  if (impl_->memory) {
    if (impl_->buffer.empty()) return;
    if (int err = impl_->WriteBuffer(-1); err != 0) FailErrno(err, "write " + impl_->path);
    return;
  }
  if (impl_->fd < 0) return;
  int fd = impl_->fd;
  impl_->fd = -1;
  int err = impl_->buffer.empty() ? 0 : impl_->WriteBuffer(fd);
  if (impl_->rewrite) {  // also after a failed write: no old text after the part written
    const int cut_err = FinishRewrite(fd);
    if (err == 0) err = cut_err;
  }
  int close_err = ::close(fd) == 0 ? 0 : errno;
  if (err == 0) err = close_err;
  if (err != 0) FailErrno(err, "write " + impl_->path);
}

}  // namespace postrix
