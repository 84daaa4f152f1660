#include "door/drop_file_door_sys.h"

#include <vector>

#include "door/drop_file_fields.h"
#include "drivers/dos/basic_numbers.h"

namespace hunchly {

namespace {

float YesFlag(const std::string& text) {
  return text == "Y" ? -1.0f : 0.0f;
}
std::string YesText(float flag) {
  return flag == -1 ? "Y" : "N";
}

std::string GraphicsWord(float graphicsMode, float dataBits) {
  if (graphicsMode == 1) return "GR";
  // Any other data bits than 7 (a malformed line 3 included) still gets a
  // word, so the file keeps all its lines.
  return dataBits == 7 ? "7E" : "NG";
}

}  // namespace

DoorSysRecord ParseDoorSys(std::string_view bytes, std::string_view name) {
  const DropFileLines in(bytes, std::string(name));
  // The last line first: a short file fails before anything else is read.
  in.Line(kDoorSysLines);
  DoorSysRecord r;
  r.PortText = in.Text(1);
  r.Speed = in.Int32(2);
  r.DataBits = in.Single(3);
  r.NodeNumber = in.Single(4);
  r.Line5 = in.Text(5);
  r.DisplayFlag = YesFlag(in.Text(6));
  r.PrinterFlag = YesFlag(in.Text(7));
  r.LocalSound = YesFlag(in.Text(8));
  r.CallerAlarm = YesFlag(in.Text(9));
  r.UserName = in.Text(10);
  r.City = in.Line(11);
  r.HomePhone = in.Text(12);
  r.DataPhone = in.Text(13);
  r.Password = in.Text(14);
  r.SecurityLevel = in.Int32(15);
  r.TimesOn = in.Int16(16);
  r.LastDateOn = in.Text(17);
  r.SecondsLeft = in.Single(18);
  r.MinutesLeft = in.Single(19);
  r.GraphicsMode = in.Text(20) == "GR" ? 1.0f : 0.0f;
  r.PageLength = in.Int16(21);
  r.ExpertFlag = in.Text(22);
  r.Conferences = in.Text(23);
  r.CurrentConference = in.Int16(24);
  r.ExpirationDate = in.Text(25);
  r.UserRecordNumber = in.Single(26);
  r.DefaultProtocol = in.Text(27);
  r.TotalUploads = in.Double(28);
  r.TotalDownloads = in.Double(29);
  r.DownloadBytes = in.Double(30);
  r.ByteLimit = in.Double(31);
  return r;
}

std::string FormatDoorSys(const DoorSysRecord& r, std::string_view original) {
  std::vector<std::string> out = {
      r.PortText,
      ItemNumberText(r.Speed),
      ItemNumberText(r.DataBits),
      ItemNumberText(r.NodeNumber),
      r.Line5,
      YesText(r.DisplayFlag),
      YesText(r.PrinterFlag),
      YesText(r.LocalSound),
      YesText(r.CallerAlarm),
      r.UserName,
      r.City.str(),
      r.HomePhone.str(),
      r.DataPhone.str(),
      r.Password.str(),
      ItemNumberText(r.SecurityLevel),
      ItemNumberText(std::int32_t{r.TimesOn}),
      r.LastDateOn.str(),
      ItemNumberText(r.SecondsLeft),
      ItemNumberText(r.MinutesLeft),
      GraphicsWord(r.GraphicsMode, r.DataBits),
      ItemNumberText(std::int32_t{r.PageLength}),
      r.ExpertFlag.str(),
      r.Conferences.str(),
      ItemNumberText(std::int32_t{r.CurrentConference}),
      r.ExpirationDate.str(),
      ItemNumberText(r.UserRecordNumber),
      r.DefaultProtocol.str(),
      ItemNumberText(r.TotalUploads),
      ItemNumberText(r.TotalDownloads),
      ItemNumberText(r.DownloadBytes),
      ItemNumberText(r.ByteLimit),
  };
  for (std::string& line : DropFileLines(original, "DOOR.SYS").LinesAfter(kDoorSysLines))
    out.push_back(std::move(line));
  return CrLfText(out);
}

std::optional<CallerLine> DoorSysLine(std::string_view portText) {
  std::string upper(portText);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "COM0:STDIO") return StandardStreamsLine();
  if (upper.starts_with("COM0:SOCKET")) return SocketLineFrom(upper.substr(11));
  return std::nullopt;
}

void ApplyDoorSys(const DoorSysRecord& r, DoorSession& s) {
  s.DropFileLine = DoorSysLine(r.PortText);
  const bool local = r.PortText.starts_with("COM0") && !s.DropFileLine;
  s.CommPort =
      static_cast<float>(NumericValue(r.PortText.size() >= 4 ? r.PortText.substr(3, 1) : ""));
  if (s.DropFileLine) s.CommPort = 1;
  if (local) {
    s.LineSpeed = 1;
    s.CommPort = 0;
  } else {
    s.LineSpeed = r.Speed;
  }
  s.DataBits = r.DataBits;
  s.NodeNumber = r.NodeNumber;
  if ((r.Line5 == "Y" || r.Line5 == " Y") && !local) s.LineSpeed = 19200;
  s.DisplayFlag = r.DisplayFlag;
  s.PrinterFlag = r.PrinterFlag;
  s.LocalSound = r.LocalSound;
  s.CallerAlarm = r.CallerAlarm;
  s.UserName = r.UserName;
  s.City = r.City;
  s.HomePhone = r.HomePhone;
  s.DataPhone = r.DataPhone;
  s.Password = r.Password;
  s.SecurityLevel = r.SecurityLevel;
  s.TimesOn = r.TimesOn;
  s.LastDateOn = r.LastDateOn;
  s.DropMinutesLeft = r.MinutesLeft;
  s.GraphicsMode = r.GraphicsMode;
  s.PageLength = r.PageLength;
  s.ExpertFlag = r.ExpertFlag;
  s.Conferences = r.Conferences;
  s.CurrentConference = r.CurrentConference;
  s.ExpirationDate = r.ExpirationDate;
  s.UserRecordNumber = r.UserRecordNumber;
  s.DefaultProtocol = r.DefaultProtocol;
  s.TotalUploads = r.TotalUploads;
  s.TotalDownloads = r.TotalDownloads;
  s.DownloadBytes = r.DownloadBytes;
  s.ByteLimit = r.ByteLimit;
  SplitNameListStyle(s.UserName, s.FirstName, s.LastName);
}

DoorSysRecord DoorSysFromSession(const DoorSession& s, int minutesLeft) {
  DoorSysRecord r;
  r.DataBits = s.DataBits;
  r.NodeNumber = s.NodeNumber;
  r.DisplayFlag = s.DisplayFlag;
  r.PrinterFlag = s.PrinterFlag;
  r.LocalSound = s.LocalSound;
  r.CallerAlarm = s.CallerAlarm;
  r.UserName = s.UserName;
  r.City = s.City;
  r.HomePhone = s.HomePhone;
  r.DataPhone = s.DataPhone;
  r.Password = s.Password;
  r.SecurityLevel = s.SecurityLevel;
  r.TimesOn = s.TimesOn;
  r.LastDateOn = s.LastDateOn;
  r.SecondsLeft = static_cast<float>(minutesLeft) * 60;
  r.MinutesLeft = static_cast<float>(minutesLeft);
  r.GraphicsMode = s.GraphicsMode;
  r.PageLength = s.PageLength;
  r.ExpertFlag = s.ExpertFlag;
  r.Conferences = s.Conferences;
  r.CurrentConference = s.CurrentConference;
  r.ExpirationDate = s.ExpirationDate;
  r.UserRecordNumber = s.UserRecordNumber;
  r.DefaultProtocol = s.DefaultProtocol;
  r.TotalUploads = s.TotalUploads;
  r.TotalDownloads = s.TotalDownloads;
  r.DownloadBytes = s.DownloadBytes;
  r.ByteLimit = s.ByteLimit;
  return r;
}

}  // namespace hunchly
