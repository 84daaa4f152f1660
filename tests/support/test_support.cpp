/*
 * Gives tests a private current directory, raw file contents and a bounded way to read from a
 * descriptor. TempDir moves the whole process into its folder and back, so objects that overlap
 * must end in the reverse order of their making.
 */
#include "support/test_support.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hunchly::test {

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the name it chose in place of the X's.
  char templ[] = "/tmp/hunchly-test-XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  // Must be taken before the directory changes, as the destructor returns to it.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the folder before deleting it. The error_code forms report failure without throwing,
  // which a destructor must not do.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(std::string_view name) const {
  // A missing file reads as an empty string, unlike in FixtureBytes, which throws.
  std::ifstream in(File(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string FixturePath(std::string_view relative) {
  return std::string(HUNCHLY_FIXTURES) + "/" + std::string(relative);
}

std::string FixtureBytes(std::string_view relative) {
  std::ifstream in(FixturePath(relative), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + std::string(relative));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadBytes(int fd, std::size_t n) {
  std::string got;
  char buf[8192];
  while (got.size() < n) {
    pollfd p = {fd, POLLIN, 0};
    // The 10 seconds start afresh on each pass, so a slow but steady sender is read to the end.
    if (::poll(&p, 1, 10000) != 1) break;
    // Asks for no more than is still wanted, so later bytes stay for the next call.
    const ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

}  // namespace hunchly::test
