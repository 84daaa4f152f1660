#include "door/drop_file_callinfo.h"

#include <vector>

#include "door/drop_file_fields.h"
#include "drivers/dos/basic_numbers.h"

namespace hunchly {

CallinfoRecord ParseCallinfo(std::string_view bytes, std::string_view name) {
  const DropFileLines in(bytes, std::string(name));
  in.Line(kCallinfoLines);
  CallinfoRecord r;
  r.UserName = in.Text(1);
  r.SpeedCode = in.Single(2);
  r.City = in.Line(3);
  r.SecurityLevel = in.Int32(4);
  r.MinutesLeft = in.Single(5);
  r.GraphicsMode = in.Text(6) == "COLOR" ? 1.0f : 0.0f;
  r.Password = in.Text(7);
  r.UserRecordNumber = in.Single(8);
  r.CallinfoLine9 = in.Int16(9);
  r.CallinfoLine10 = in.Text(10);
  r.Line11 = in.Line(11);
  r.Conferences = in.Text(12);
  r.CallinfoLine13 = in.Int16(13);
  r.CallinfoLine14 = in.Double(14);
  r.ByteLimit = in.Double(15);
  r.DownloadBytes = in.Double(16);
  r.HomePhone = in.Text(17);
  r.LastDateOn = in.Text(18);
  r.ExpertFlag = in.Text(19) == "NOVICE" ? "N" : "Y";
  r.DefaultProtocol = in.Text(20);
  r.CallinfoLine21 = in.Text(21);
  r.TimesOn = in.Int16(22);
  r.PageLength = in.Int16(23);
  r.CallinfoLine24 = in.Int16(24);
  r.TotalUploads = in.Double(25);
  r.TotalDownloads = in.Double(26);
  r.DataBits = in.Text(27) == "7" ? 7.0f : 8.0f;
  r.Local = in.Text(28) == "LOCAL";
  r.Line29 = in.Line(29);
  return r;
}

std::string FormatCallinfo(const CallinfoRecord& r, std::string_view original) {
  std::vector<std::string> out = {
      r.UserName,
      ItemNumberText(r.SpeedCode),
      r.City.str(),
      ItemNumberText(r.SecurityLevel),
      ItemNumberText(r.MinutesLeft),
      r.GraphicsMode == 1 ? "COLOR" : "MONO",
      r.Password.str(),
      ItemNumberText(r.UserRecordNumber),
      ItemNumberText(std::int32_t{r.CallinfoLine9}),
      r.CallinfoLine10.str(),
      r.Line11,
      r.Conferences.str(),
      ItemNumberText(std::int32_t{r.CallinfoLine13}),
      ItemNumberText(r.CallinfoLine14),
      ItemNumberText(r.ByteLimit),
      ItemNumberText(r.DownloadBytes),
      r.HomePhone.str(),
      r.LastDateOn.str(),
      r.ExpertFlag == "N" ? "NOVICE" : "EXPERT",
      r.DefaultProtocol.str(),
      r.CallinfoLine21.str(),
      ItemNumberText(std::int32_t{r.TimesOn}),
      ItemNumberText(std::int32_t{r.PageLength}),
      ItemNumberText(std::int32_t{r.CallinfoLine24}),
      ItemNumberText(r.TotalUploads),
      ItemNumberText(r.TotalDownloads),
      NumberText(r.DataBits),
      r.Local ? "LOCAL" : "REMOTE",
      r.Line29,
  };
  for (std::string& line : DropFileLines(original, "CALLINFO.BBS").LinesAfter(kCallinfoLines))
    out.push_back(std::move(line));
  return CrLfText(out);
}

std::int32_t CallinfoSpeed(float speedCode) {
  static constexpr std::int32_t kSpeeds[] = {2400, 300, 1200, 9600, 19200, 38400};
  for (int code = 0; code < 6; ++code)
    if (speedCode == static_cast<float>(code)) return kSpeeds[code];
  return 0;
}

void ApplyCallinfo(const CallinfoRecord& r, DoorSession& s) {
  s.UserName = r.UserName;
  if (const std::int32_t speed = CallinfoSpeed(r.SpeedCode); speed != 0) s.LineSpeed = speed;
  s.City = r.City;
  s.SecurityLevel = r.SecurityLevel;
  s.DropMinutesLeft = r.MinutesLeft;
  s.GraphicsMode = r.GraphicsMode;
  s.Password = r.Password;
  s.UserRecordNumber = r.UserRecordNumber;
  s.CallinfoLine9 = r.CallinfoLine9;
  s.CallinfoLine10 = r.CallinfoLine10;
  s.Conferences = r.Conferences;
  s.CallinfoLine13 = r.CallinfoLine13;
  s.CallinfoLine14 = r.CallinfoLine14;
  s.ByteLimit = r.ByteLimit;
  s.DownloadBytes = r.DownloadBytes;
  s.HomePhone = r.HomePhone;
  s.LastDateOn = r.LastDateOn;
  s.ExpertFlag = r.ExpertFlag;
  s.DefaultProtocol = r.DefaultProtocol;
  s.CallinfoLine21 = r.CallinfoLine21;
  s.TimesOn = r.TimesOn;
  s.PageLength = r.PageLength;
  s.CallinfoLine24 = r.CallinfoLine24;
  s.TotalUploads = r.TotalUploads;
  s.TotalDownloads = r.TotalDownloads;
  s.DataBits = r.DataBits;
  const std::string port = ItemText(r.Line29);
  s.CommPort = static_cast<float>(NumericValue(port.empty() ? "" : port.substr(port.size() - 1)));
  if (r.Local) {
    s.LineSpeed = 1;
    s.CommPort = 0;
  }
  s.LocalSound = 0;
  s.CallerAlarm = 0;
  s.NodeNumber = 1;
  SplitNameListStyle(s.UserName, s.FirstName, s.LastName);
}

CallinfoRecord CallinfoFromSession(const DoorSession& s, int minutesLeft) {
  CallinfoRecord r;
  r.UserName = s.UserName;
  r.City = s.City;
  r.SecurityLevel = s.SecurityLevel;
  r.MinutesLeft = static_cast<float>(minutesLeft);
  r.GraphicsMode = s.GraphicsMode;
  r.Password = s.Password;
  r.UserRecordNumber = s.UserRecordNumber;
  r.CallinfoLine9 = s.CallinfoLine9;
  r.CallinfoLine10 = s.CallinfoLine10;
  r.Conferences = s.Conferences;
  r.CallinfoLine13 = s.CallinfoLine13;
  r.CallinfoLine14 = s.CallinfoLine14;
  r.ByteLimit = s.ByteLimit;
  r.DownloadBytes = s.DownloadBytes;
  r.HomePhone = s.HomePhone;
  r.LastDateOn = s.LastDateOn;
  r.ExpertFlag = s.ExpertFlag;
  r.DefaultProtocol = s.DefaultProtocol;
  r.CallinfoLine21 = s.CallinfoLine21;
  r.TimesOn = s.TimesOn;
  r.PageLength = s.PageLength;
  r.CallinfoLine24 = s.CallinfoLine24;
  r.TotalUploads = s.TotalUploads;
  r.TotalDownloads = s.TotalDownloads;
  r.DataBits = s.DataBits;
  r.Local = s.IsLocal();
  return r;
}

}  // namespace hunchly
