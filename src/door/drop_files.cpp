// The drop-file operations: each opens the file, hands its bytes to the
// format's parser or formatter, and fills or reads the session. A file is
// replaced whole, so the BBS never finds it half-written.
#include "door/drop_files.h"

#include <sys/stat.h>

#include <algorithm>

#include "door/comm_open.h"
#include "door/door_session.h"
#include "door/drop_file_callinfo.h"
#include "door/drop_file_door32.h"
#include "door/drop_file_door_sys.h"
#include "door/drop_file_dorinfo.h"
#include "door/drop_file_fields.h"
#include "door/drop_file_pcboard.h"
#include "door/hangup.h"
#include "door/local_logon.h"
#include "door/start_up.h"
#include "door/time_limits.h"
#include "drivers/dos/dos_file.h"

namespace hunchly {

namespace {

// The steps every reader takes before its own format.
std::string DropFileBytes() {
  DoorSession& s = Session();
  s.DataBits = 8;
  s.SysopName = s.SysopFirstName + " " + s.SysopLastName;
  if (!FileExists(s.DropFilePath)) StartupFailure("Could not find ( " + s.DropFilePath + " )!");
  return ReadSmallFile(s.DropFilePath);
}

// And the steps after it: the caller's line and clock. `fileSpeed` is the
// speed the file gave, for a line option that puts a caller on a session the
// file called local.
void StartSession(const std::string& irqOption, const std::string& addressOption,
                  std::int32_t fileSpeed = 0) {
  DoorSession& s = Session();
  BlankSessionControls(s);
  ChooseCallerLine(s, fileSpeed);
  StartLocalScreen(CallerOnStandardStreams(s));
  // A local caller has no port, whatever port number the file named.
  if (s.IsLocal()) {
    s.CommPort = 0;
  } else {
    OpenComm(irqOption, addressOption);
    NoteCallerOnLine(!CallerOnStandardStreams(s));
  }
  StartSessionClock(s.DropMinutesLeft);
  s.RemoteOnly = 0;
  s.ForeColor = 7;
}

// What a DOOR32.SYS handle is in this process. The BBS may write a handle
// that is no descriptor of ours (ENiGMA writes -1), or one that is open for
// something else; only a socket is taken as the caller's telnet line.
Door32Handle HandleKind(std::int32_t handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) return Door32Handle::Closed;
  if (S_ISSOCK(st.st_mode)) return Door32Handle::Socket;
  if (S_ISCHR(st.st_mode)) return Door32Handle::Device;
  return Door32Handle::Closed;
}

}  // namespace

void ReadPcb12(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  ApplyPcb12(ParsePcb12(bytes, s.DropFilePath), s.BbsType, s);
  StartSession(irqOption, addressOption);
}

void ReadPcb14(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  ApplyPcb14(ParsePcb14(bytes, s.DropFilePath), s);
  StartSession(irqOption, addressOption);
}

void ReadDoorSys(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  const DoorSysRecord record = ParseDoorSys(bytes, s.DropFilePath);
  ApplyDoorSys(record, s);
  StartSession(irqOption, addressOption, record.Speed);
}

void ReadDoor32(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  const Door32Record record = ParseDoor32(bytes, s.DropFilePath);
  ApplyDoor32(record, s);
  s.DropFileLine = Door32Line(record, HandleKind(record.CommHandle));
  StartSession(irqOption, addressOption, record.Baud);
}

void ReadCallinfo(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  ApplyCallinfo(ParseCallinfo(bytes, s.DropFilePath), s);
  StartSession(irqOption, addressOption);
}

void ReadDorinfo(const std::string& irqOption, const std::string& addressOption) {
  const std::string bytes = DropFileBytes();
  DoorSession& s = Session();
  ApplyDorinfo(ParseDorinfo(bytes, s.DropFilePath), s);
  StartSession(irqOption, addressOption);
}

void WritePcb12() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  Pcb12Record record = ParsePcb12(original, s.DropFilePath);
  const int minutes = std::max(MinutesLeft(), 0);
  record.Flags = PcbFlagsFromSession(s);
  record.SecondsLeft = static_cast<float>(minutes) * 60;
  ReplaceFileAtomically(s.DropFilePath, FormatPcb12(record, original));
  s.TimeLeft = static_cast<float>(minutes);
}

void WritePcb14() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  Pcb14Record record = ParsePcb14(original, s.DropFilePath);
  record.Flags = PcbFlagsFromSession(s);
  record.CreditMinutes = Int16Field(record.CreditMinutes + static_cast<double>(s.AddedMinutes),
                                    "writing " + s.DropFilePath + " offset 78");
  ReplaceFileAtomically(s.DropFilePath, FormatPcb14(record, original));
}

void WriteDoorSys() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  DoorSysRecord record = DoorSysFromSession(s, MinutesLeft());
  KeepFields(DoorSysFields(), DropFileLines(original, s.DropFilePath), record);
  s.DataBits = record.DataBits;
  ReplaceFileAtomically(s.DropFilePath, FormatDoorSys(record, original));
}

void WriteCallinfo() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  const DropFileLines lines(original, s.DropFilePath);
  // Wildcat!'s own write-back reads the file up to line 7 before the lines
  // it keeps: a file cut shorter is input past its end.
  lines.Line(7);
  CallinfoRecord record = CallinfoFromSession(s, MinutesLeft());
  KeepFields(CallinfoFields(), lines, record);
  ReplaceFileAtomically(s.DropFilePath, FormatCallinfo(record, original));
}

void WriteDorinfo() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  DorinfoRecord record;
  BackFields(DorinfoFields(), s, record);
  KeepFields(DorinfoFields(), DropFileLines(original, s.DropFilePath), record);
  record.MinutesLeft = static_cast<float>(MinutesLeft());
  // The file's first name and graphics are the session's from now on, as
  // its reader took them.
  s.FirstName = record.FirstName;
  s.GraphicsMode = record.GraphicsMode;
  ReplaceFileAtomically(s.DropFilePath, FormatDorinfo(record, original));
}

namespace {

void ReadLocal(const std::string&, const std::string&) {
  StartLocalScreen(false);
  LocalLogon();
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

constexpr DropFileKind kKinds[] = {
    {"LOCAL", true, nullptr, 0, ReadLocal, nullptr},
    {"PCB121", true, nullptr, 0, ReadPcb12, WritePcb12},
    {"PCB122", true, nullptr, 0, ReadPcb12, WritePcb12},
    {"PCB14", false, [](std::string_view path) { return EndsWith(path, "PCBOARD.SYS"); }, 1,
     ReadPcb14, WritePcb14},
    {"DOORSYS", true, [](std::string_view path) { return EndsWith(path, "DOOR.SYS"); }, 2,
     ReadDoorSys, WriteDoorSys},
    {"RBBS", true, [](std::string_view path) { return path.find("DORINFO") != path.npos; }, 4,
     ReadDorinfo, WriteDorinfo},
    {"WILDCAT", true, [](std::string_view path) { return EndsWith(path, "CALLINFO.BBS"); }, 3,
     ReadCallinfo, WriteCallinfo},
    {"DOOR32", true, [](std::string_view path) { return EndsWith(path, "DOOR32.SYS"); }, 5,
     ReadDoor32, nullptr},
};

}  // namespace

std::span<const DropFileKind> DropFileKinds() {
  return kKinds;
}

const DropFileKind* FindDropFileKind(std::string_view word) {
  for (const DropFileKind& kind : kKinds)
    if (kind.word == word) return &kind;
  return nullptr;
}

std::string_view KindForPath(std::string_view path) {
  std::string_view chosen = "PCB14";
  int order = 0;
  for (const DropFileKind& kind : kKinds)
    if (kind.nameFits && kind.nameOrder > order && kind.nameFits(path)) {
      chosen = kind.word;
      order = kind.nameOrder;
    }
  return chosen;
}

}  // namespace hunchly
