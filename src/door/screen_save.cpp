/*
 * Saves the text screen to a file and later copies it back, deleting the file. The layout is a
 * mark byte, then segment, offset and length as 16-bit words, low byte first, then the screen
 * bytes.
 */
#include "door/screen_save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/door_session.h"
#include "drivers/console/console.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/runtime_error.h"

namespace hunchly {

namespace {

constexpr unsigned char kMark = 0xFD;
constexpr std::size_t kHeaderBytes = 7;

void PutWord(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

int GetWord(const std::string& in, std::size_t at) {
  // Read through unsigned char, or a byte from 0x80 up could turn negative: 00 B8 must give
  // 0xB800.
  return static_cast<unsigned char>(in[at]) | static_cast<unsigned char>(in[at + 1]) << 8;
}

}  // namespace

void ScreenSave() {
  std::string file;
  file.reserve(kHeaderBytes + kScreenSaveBytes);
  file += static_cast<char>(kMark);
  PutWord(file, Session().VideoSegment);
  PutWord(file, 0);
  PutWord(file, kScreenSaveBytes);
  const VideoMemory& video = Video();
  file.append(reinterpret_cast<const char*>(video.bytes.data()), kScreenSaveBytes);
  ReplaceFileAtomically(kScreenSaveFile, file);
}

// The checks on the file all come before the copy, so a refused file leaves video memory unchanged
// and stays on disk.
void ScreenRestore() {
  const std::string file = ReadWholeFile(kScreenSaveFile);
  if (file.size() < kHeaderBytes || static_cast<unsigned char>(file[0]) != kMark)
    throw RuntimeError{kBadFileMode, kScreenSaveFile};
  const int segment = GetWord(file, 1);
  const auto offset = static_cast<std::size_t>(GetWord(file, 3));
  const auto length = static_cast<std::size_t>(GetWord(file, 5));
  VideoMemory& video = Video();
  // The data goes back where it was taken from, which can only be the text
  // screen we have.
  if (segment != video.segment) throw RuntimeError{kBadFileMode, kScreenSaveFile};
  if (file.size() < kHeaderBytes + length) throw RuntimeError{kInputPastEnd, kScreenSaveFile};
  // Both words are at most 65535, so the sum cannot wrap, and the copy ends inside video memory.
  if (offset + length > video.bytes.size()) throw RuntimeError{kBadRecordNumber, kScreenSaveFile};
  std::memcpy(video.bytes.data() + offset, file.data() + kHeaderBytes, length);
  ++video.generation;
  const std::string path = ResolveDosName(kScreenSaveFile);
  if (std::remove(path.c_str()) != 0) ThrowFileError(path, "deleting the saved screen");
}

}  // namespace hunchly
