// Everything the door kit knows about the BBS it runs under, the caller's
// line and the caller. One instance for the life of the program; start-up
// fills the BBS fields, one drop-file reader (or the local log-on) the caller
// and line fields, and closing writes them back.
//
// Types follow the drop files: reals are float, flags hold -1 (on) and 0,
// fixed-width texts hold exactly their width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/fixed_text.h"
#include "drivers/serial/caller_line.h"

namespace hunchly {

struct DoorSession {
  // BBS and configuration
  std::string DropFilePath;
  std::string BoardName;
  std::string SysopFirstName;
  std::string SysopLastName;
  std::string SysopName;
  // "PCB14", "PCB121", "PCB122", "DOORSYS", "WILDCAT", "RBBS", "DOOR32", "LOCAL"
  std::string BbsType;
  float NetworkMode = 0;
  std::int32_t LockedSpeed = 0;
  std::string DoorName;
  std::string DoorVersion;
  float HighStatusBar = 0;
  // Command-line words handed to the port opening.
  std::string IrqOption;
  std::string AddressOption;
  // The caller's line as a word of the command line named it (PORT=, STDIO,
  // SOCKET=, CONNECT=), and that word as typed; none: no word.
  std::optional<CallerLine> NamedLine;
  std::string NamedLineWord;
  // UTF8: the caller's terminal speaks UTF-8, whatever line is chosen.
  bool Utf8Line = false;
  // A line the drop file names in its own way (DOOR.SYS "COM0:STDIO",
  // DOOR32.SYS comm type 2); none: none.
  std::optional<CallerLine> DropFileLine;
  // Once the line is chosen (comm_open.h), the line the Com driver opens,
  // and how the sysop would name it in a message; none: the port table's
  // device for CommPort.
  std::optional<CallerLine> Line;
  std::string LineName;

  // Serial line; LineSpeed 1 marks a local session.
  std::int32_t LineSpeed = 0;
  float CommPort = 0;
  std::string CommPortName;
  float DataBits = 0;
  float NodeNumber = 0;

  // Caller identity
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  FixedText<24> City;
  FixedText<12> Password;
  FixedText<13> DataPhone;
  FixedText<13> HomePhone;
  FixedText<20> LastDateOn;
  FixedText<5> LastTimeOn;
  FixedText<1> ExpertFlag;
  FixedText<5> DefaultProtocol;
  float UserRecordNumber = 0;
  float GraphicsMode = 0;  // 0 none, 1 ANSI, 2 Avatar

  // Caller account
  std::int32_t SecurityLevel = 0;
  std::int16_t TimesOn = 0;
  std::int16_t PageLength = 0;
  // Counts of files, unbounded on today's boards (Synchronet writes
  // whatever the caller's record holds): not a 16-bit field.
  double TotalUploads = 0;
  double TotalDownloads = 0;
  double DownloadBytes = 0;
  double ByteLimit = 0;
  double BytesLeft = 0;
  double UploadBytes = 0;
  FixedText<20> ExpDateText;
  FixedText<10> ExpirationDate;
  FixedText<50> Conferences;
  std::int16_t CurrentConference = 0;
  std::int16_t CallinfoLine9 = 0;
  FixedText<5> CallinfoLine10;
  std::int16_t CallinfoLine13 = 0;
  double CallinfoLine14 = 0;
  FixedText<10> CallinfoLine21;
  std::int16_t CallinfoLine24 = 0;

  // BBS status flags
  float DisplayFlag = 0;
  float PrinterFlag = 0;
  float LocalSound = 0;
  float CallerAlarm = 0;
  float SysopNextFlag = 0;
  float ExitToDosFlag = 0;

  // Time
  float DropMinutesLeft = 0;
  float TimeEndMinute = 0;
  float AddedMinutes = 0;
  float TimeLeft = 0;
  std::string DoorStartTime;

  // Kit settings
  int VideoSegment = 0xB800;
  int ConsoleWindow = 1;
  float InputColor = 0;
  std::string MenuUpKey;
  std::string MenuDownKey;
  std::string MenuScrollHelp;
  std::string MenuNumberHelp;
  float InputTimeout = 0;
  std::string InputCharset;
  std::string InputCharsetDefault;
  std::string FileNotFoundText;

  // Terminal and command state
  float ForeColor = 0;
  float BackColor = 0;
  float CenterColumn = 0;
  float RemoteOnly = 0;
  float CarrierLost = 0;
  std::string TimeCheck;
  float WarnLevel = 0;
  std::string InputResult;
  float SuppressLineEnd = 0;
  std::string CommandWord;
  std::string CommandArg;
  std::string CommandResult;

  bool IsLocal() const { return LineSpeed == 1; }
};

DoorSession& Session();
// Every field back to its start value (tests, between cases).
void ResetSession();

// The kit settings start-up gives every session.
void SetKitDefaults(DoorSession& s);

}  // namespace hunchly
