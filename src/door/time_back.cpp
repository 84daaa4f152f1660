#include "door/time_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "door/door_session.h"
#include "door/drop_file_fields.h"
#include "door/drop_files.h"
#include "door/hangup.h"
#include "door/start_up.h"
#include "door/sysop_keys.h"
#include "drivers/ascii_text.h"
#include "drivers/dos/dos_file.h"
#include "drivers/dos/locked_file.h"
#include "drivers/dos/runtime_error.h"
#include "drivers/rounding.h"

namespace hunchly {

namespace {

constexpr int kBankLine = 42;
constexpr long kLastusTimeOffset = 110;
constexpr long kLastusMinimumSize = kLastusTimeOffset + 2;

struct TimeBackState {
  // From the command line.
  std::vector<std::string> words;  // every TIMEBACK= word, as typed
  std::optional<TimeBack> typed;
  std::string lastusPath;

  // For the session.
  bool started = false;  // a BBS session: StartTimeBack ran, not local
  TimeBack setting = TimeBack::DropFile;
  std::string problem;
  std::string notice;  // the last word for the sysop about the figures
  std::string status;
  std::optional<std::int64_t> bankAtStart;     // DOOR.SYS line 42 as the BBS wrote it
  std::optional<std::uint16_t> lastusAtStart;  // lastus.bbs offset 110 as written
  bool modUserWritten = false;
  bool timFileFailed = false;
  bool startingFigureOwed = false;  // HUNCHLY.TIM may still show an earlier caller's
  std::int32_t writtenNet = 0;      // the net every figure on disk shows
};

TimeBackState& TimeBackSession() {
  static TimeBackState state;
  return state;
}

// The drop file's folder as written in the configuration (DOS or Linux
// separators), with its separator; "" for a drop file in the door's folder.
std::string DropFolder() {
  const std::string& path = Session().DropFilePath;
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ModUserPath() {
  return DropFolder() + "MODUSER.DAT";
}
std::string TimFilePath() {
  return DropFolder() + "HUNCHLY.TIM";
}

// Where line `number` of `bytes` starts and ends (its line end excluded),
// with lines ended by CR LF, LF or CR as the readers take them.
std::optional<std::pair<std::size_t, std::size_t>> LineSpan(std::string_view bytes, int number) {
  std::size_t pos = 0;
  for (int line = 1; pos < bytes.size(); ++line) {
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = bytes.size();
    if (line == number) return std::make_pair(pos, end);
    pos = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return std::nullopt;
}

void WriteBank(std::int32_t net) {
  const TimeBackState& st = TimeBackSession();
  const std::string& path = Session().DropFilePath;
  const std::string bytes = ReadWholeFile(path);
  const std::int64_t bank = std::max<std::int64_t>(0, *st.bankAtStart + net);
  const std::optional<std::string> updated = WithLineDigits(bytes, kBankLine, std::to_string(bank));
  // A BBS that rewrote the file meanwhile without a bank on line 42 gets
  // nothing made up.
  if (!updated || *updated == bytes) return;
  ReplaceFileAtomically(path, *updated);
}

void WriteLastus(std::int32_t net) {
  const TimeBackState& st = TimeBackSession();
  const std::string path = ResolveDosName(st.lastusPath);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) ThrowFileError(path, "opening " + path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  LockWholeFile(fd, path);
  struct stat info;
  if (::fstat(fd, &info) != 0) ThrowFileError(path, "reading " + path);
  if (info.st_size < kLastusMinimumSize) {
    SysopNotice("lastus.bbs is shorter than 112 bytes: its time was left alone");
    return;
  }
  const std::int64_t value =
      std::clamp<std::int64_t>(std::int64_t{*st.lastusAtStart} + net, 0, 65535);
  const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                  static_cast<unsigned char>(value >> 8)};
  // One call, in place: Maximus keeps the record's inode, and every other
  // byte of it stays as it wrote them.
  if (::pwrite(fd, bytes, 2, kLastusTimeOffset) != 2) ThrowFileError(path, "writing " + path);
}

void WriteModUser(std::int32_t net) {
  TimeBackState& st = TimeBackSession();
  if (net != 0) {
    ReplaceFileAtomically(ModUserPath(), ModUserText(net));
    st.modUserWritten = true;
  } else if (st.modUserWritten) {
    // Back to even: the BBS is to change nothing, and an empty line 9
    // would still be a file it reads.
    const std::string path = ResolveDosName(ModUserPath());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) ThrowFileError(path, "removing " + path);
    st.modUserWritten = false;
  }
}

// HUNCHLY.TIM is a help for the sysop's own after-door scripts, not the
// BBS's file: a folder that takes no new file must not cost the caller the
// session, so a failure is told to the sysop once and the file given up.
void WriteTimFile(std::int32_t net) {
  TimeBackState& st = TimeBackSession();
  st.startingFigureOwed = false;
  if (st.timFileFailed) return;
  try {
    ReplaceFileAtomically(TimFilePath(), std::to_string(net) + "\r\n");
  } catch (const RuntimeError& error) {
    st.timFileFailed = true;
    st.notice = "HUNCHLY.TIM cannot be written (run-time error " + std::to_string(error.number) +
                "): after-door scripts get no figure";
    SysopNotice(st.notice);
  }
}

// Every figure brought to `net`, unless they all show it already.
void WriteFigures(bool always) {
  TimeBackState& st = TimeBackSession();
  if (!st.started) return;
  const std::int32_t net = NetMinutes();
  if (!always && net == st.writtenNet) return WriteStartingFigure();
  // A BBS that kills the door now still finds the figure whole.
  const HoldTheEnd hold;
  switch (st.setting) {
    case TimeBack::ModUser:
      WriteModUser(net);
      break;
    case TimeBack::DoorSys42:
      WriteBank(net);
      break;
    case TimeBack::Lastus:
      WriteLastus(net);
      break;
    case TimeBack::DropFile:
    case TimeBack::None:
      break;
  }
  WriteTimFile(net);
  st.writtenNet = net;
}

std::string StatusFor(TimeBack setting) {
  switch (setting) {
    case TimeBack::DropFile:
      return "Time: drop file";
    case TimeBack::ModUser:
      return "Time: MODUSER.DAT";
    case TimeBack::DoorSys42:
      return "Time: DOOR.SYS 42";
    case TimeBack::Lastus:
      return "Time: lastus.bbs";
    case TimeBack::None:
      break;
  }
  return "Time not returned";
}

// What the setting needs from the BBS's files; a path that cannot carry the
// figure leaves the session without one, and says why.
void CheckPath(TimeBackState& st) {
  if (st.setting == TimeBack::DoorSys42) {
    st.bankAtStart = LeadingDigits(ReadWholeFile(Session().DropFilePath), kBankLine);
    if (!st.bankAtStart) st.problem = "DOOR.SYS line 42 holds no minute bank: time not returned";
  } else if (st.setting == TimeBack::Lastus) {
    const std::string path = ResolveDosName(st.lastusPath);
    // Opened for writing, as it will be: a record the door may not change
    // is no path either.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    unsigned char bytes[2] = {0, 0};
    struct stat info;
    if (fd < 0) {
      st.problem = "lastus.bbs ( " + st.lastusPath + " ) " +
                   (errno == ENOENT ? "not found" : "cannot be written") + ": time not returned";
    } else if (::fstat(fd, &info) != 0 || info.st_size < kLastusMinimumSize ||
               ::pread(fd, bytes, 2, kLastusTimeOffset) != 2) {
      st.problem =
          "lastus.bbs ( " + st.lastusPath + " ) is shorter than 112 bytes: time not returned";
    } else {
      st.lastusAtStart = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }
    if (fd >= 0) ::close(fd);
  }
  if (!st.problem.empty()) {
    st.setting = TimeBack::None;
    st.notice = st.problem;
  }
}

}  // namespace

bool TakeTimeBackWord(const std::string& word) {
  if (AsciiUpper(word.substr(0, 9)) != "TIMEBACK=") return false;
  TimeBackSession().words.push_back(word);
  return true;
}

void ClearTimeBackWord() {
  TimeBackSession().words.clear();
}

void ChooseTimeBack() {
  TimeBackState& st = TimeBackSession();
  st.typed.reset();
  st.lastusPath.clear();
  if (st.words.empty()) return;
  if (st.words.size() > 1) {
    std::string named;
    for (const std::string& word : st.words) named += (named.empty() ? "" : " ") + word;
    StartupFailure("Only one way of returning time may be named ( " + named + " )!");
  }
  const std::string& word = st.words.front();
  const std::string value = word.substr(9);
  const std::string upper = AsciiUpper(value);
  if (upper == "DROPFILE")
    st.typed = TimeBack::DropFile;
  else if (upper == "MODUSER")
    st.typed = TimeBack::ModUser;
  else if (upper == "DOORSYS42")
    st.typed = TimeBack::DoorSys42;
  else if (upper == "NONE")
    st.typed = TimeBack::None;
  else if (upper.rfind("LASTUS=", 0) == 0 && value.size() > 7) {
    st.typed = TimeBack::Lastus;
    st.lastusPath = value.substr(7);
  } else {
    StartupFailure("Option ( " + word + " ) names no way of returning time!");
  }

  // A local session has no BBS to return time to; any setting will do.
  const std::string& kind = Session().BbsType;
  if (kind == "LOCAL") return;
  if (*st.typed == TimeBack::DoorSys42 && kind != "DOORSYS")
    StartupFailure("Option ( " + word + " ) needs a DOOR.SYS drop file!");
}

void StartTimeBack() {
  TimeBackState& st = TimeBackSession();
  const DoorSession& s = Session();
  st.started = false;
  st.problem.clear();
  st.notice.clear();
  st.status.clear();
  st.bankAtStart.reset();
  st.lastusAtStart.reset();
  st.modUserWritten = false;
  st.timFileFailed = false;
  st.writtenNet = 0;
  st.setting = TimeBack::DropFile;
  if (s.BbsType == "LOCAL") {
    st.startingFigureOwed = false;
    return;
  }

  if (st.typed) {
    st.setting = *st.typed;
  } else if (s.BbsType == "DOOR32") {
    // Synchronet reads MODUSER.DAT after a door that may change the
    // caller's record; no other BBS that writes DOOR32.SYS reads anything.
    const DropFileLines lines(ReadWholeFile(s.DropFilePath), s.DropFilePath);
    st.setting = lines.LineIfAny(4).starts_with("Synchronet") ? TimeBack::ModUser : TimeBack::None;
  }
  CheckPath(st);
  // DOOR32.SYS takes nothing back itself: with DROPFILE the BBS is trusted
  // to apply HUNCHLY.TIM, as an after-door script does.
  st.status = st.setting == TimeBack::DropFile && s.BbsType == "DOOR32" ? "Time: HUNCHLY.TIM"
                                                                        : StatusFor(st.setting);
  st.started = true;
  st.startingFigureOwed = true;
}

void OweStartingFigure() {
  TimeBackState& st = TimeBackSession();
  st.startingFigureOwed = Session().BbsType != "LOCAL";
  st.timFileFailed = false;
}

void WriteStartingFigure() {
  if (TimeBackSession().startingFigureOwed) WriteTimFile(0);
}

TimeBack TimeBackSetting() {
  return TimeBackSession().setting;
}

bool TimeReturned() {
  return !TimeBackSession().started || TimeBackSession().setting != TimeBack::None;
}

const std::string& TimeBackProblem() {
  return TimeBackSession().problem;
}

void NoticeTimeBackProblem() {
  if (!TimeBackSession().notice.empty()) SysopNotice(TimeBackSession().notice);
}

std::optional<std::int32_t> BankMinutes() {
  const TimeBackState& st = TimeBackSession();
  if (!st.started || st.setting != TimeBack::DoorSys42 || !st.bankAtStart) return std::nullopt;
  const std::int64_t bank = std::max<std::int64_t>(0, *st.bankAtStart + NetMinutes());
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(bank, std::numeric_limits<std::int32_t>::max()));
}

const std::string& TimeBackStatusText() {
  return TimeBackSession().status;
}

std::int32_t NetMinutes() {
  const double rounded = RoundToEven(static_cast<double>(Session().AddedMinutes));
  constexpr double kMost = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, -kMost, kMost));
}

void TimeBalanceChanged() {
  WriteFigures(false);
}

void ReturnTimeToBbs() {
  const TimeBackState& st = TimeBackSession();
  if (!st.started || st.setting == TimeBack::DropFile) {
    // DOOR32.SYS carries nothing the BBS reads back, and LOCAL has no file.
    const DropFileKind* kind = FindDropFileKind(Session().BbsType);
    if (kind && kind->write) kind->write();
  }
  WriteFigures(false);
}

std::string ModUserText(std::int32_t net) {
  std::string text;
  for (int line = 1; line <= 8; ++line) text += "\r\n";
  return text + std::to_string(net) + "\r\n";
}

std::optional<std::string> WithLineDigits(std::string_view bytes, int number,
                                          std::string_view digits) {
  const auto span = LineSpan(bytes, number);
  if (!span || span->first == span->second || !IsAsciiDigit(bytes[span->first]))
    return std::nullopt;
  std::size_t end = span->first;
  while (end < span->second && IsAsciiDigit(bytes[end])) ++end;
  std::string out(bytes.substr(0, span->first));
  out += digits;
  out += bytes.substr(end);
  return out;
}

std::optional<std::int64_t> LeadingDigits(std::string_view bytes, int number) {
  const auto span = LineSpan(bytes, number);
  if (!span || span->first == span->second || !IsAsciiDigit(bytes[span->first]))
    return std::nullopt;
  std::int64_t value = 0;
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  for (std::size_t i = span->first; i < span->second && IsAsciiDigit(bytes[i]); ++i)
    value = std::min(kMost, value * 10 + (bytes[i] - '0'));
  return value;
}

void ResetTimeBack() {
  TimeBackSession() = TimeBackState{};
}

}  // namespace hunchly
