// Helpers shared by the unit tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hunchly::test {

// A fresh folder under /tmp, removed with everything in it at the end of the
// test; the current directory is moved into it while it lives (the door keeps
// its files in the current directory).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_;
};

// A fixture file (drop files of real BBSes), whole.
std::string FixtureBytes(std::string_view relative);
std::string FixturePath(std::string_view relative);

// Reads the far end of a line (a pty's master, a socket, a pipe) until `n`
// bytes came, its end, or 10 s without a byte.
std::string ReadBytes(int fd, std::size_t n);

}  // namespace hunchly::test
