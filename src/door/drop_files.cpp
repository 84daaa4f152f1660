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
  const DropFileLines lines(original, s.DropFilePath);
  const std::string port = lines.Text(1);
  const std::int32_t speed = lines.Int32(2);
  const float dataBits = lines.Single(3);
  const std::string line5 = lines.Text(5);
  s.DataBits = dataBits;
  DoorSysRecord record = DoorSysFromSession(s, MinutesLeft());
  record.PortText = port;
  record.Speed = speed;
  record.Line5 = line5;
  ReplaceFileAtomically(s.DropFilePath, FormatDoorSys(record, original));
}

void WriteCallinfo() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  const DropFileLines lines(original, s.DropFilePath);
  lines.Line(7);
  CallinfoRecord record = CallinfoFromSession(s, MinutesLeft());
  record.SpeedCode = lines.Single(2);
  record.Line11 = lines.LineIfAny(11);
  record.Line29 = lines.LineIfAny(kCallinfoLines);
  ReplaceFileAtomically(s.DropFilePath, FormatCallinfo(record, original));
}

void WriteDorinfo() {
  DoorSession& s = Session();
  const std::string original = ReadSmallFile(s.DropFilePath);
  const DropFileLines lines(original, s.DropFilePath);
  DorinfoRecord record;
  record.BoardLine = lines.Line(1);
  record.SysopFirstLine = lines.Line(2);
  record.SysopLastLine = lines.Line(3);
  record.PortLine = lines.Line(4);
  record.SpeedLine = lines.Line(5);
  record.Line6 = lines.Single(6);
  record.FirstName = lines.Line(7);
  record.LastName = lines.Line(8);
  record.GraphicsMode = lines.Single(10);
  record.City = s.City;
  record.SecurityLevel = s.SecurityLevel;
  record.MinutesLeft = static_cast<float>(MinutesLeft());
  s.FirstName = record.FirstName;
  s.GraphicsMode = record.GraphicsMode;
  ReplaceFileAtomically(s.DropFilePath, FormatDorinfo(record, original));
}

}  // namespace hunchly
