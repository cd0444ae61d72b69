// Writing a file so that it either appears complete under its name or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens a temporary file beside the target; Commit() closes it and renames it over the
// target only when every write and the close succeeded. Destroying it uncommitted removes the
// temporary file and leaves any old target as it was.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // false with the reason in error when the temporary file cannot be created.
  bool Open(const std::string& target, std::string& error);
  FILE* Stream() const { return file_; }
  // Writes n bytes; a failure is remembered and reported by Commit.
  bool Write(const void* data, size_t n);
  bool Good() const { return file_ && writeErrno_ == 0; }
  bool Commit(std::string& error);
  void Abort();

 private:
  std::string target_;
  std::string temp_;
  FILE* file_ = nullptr;
  int writeErrno_ = 0;
};

}  // namespace platform
