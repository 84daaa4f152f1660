// The drop-file formats, read at start-up and (all but DOOR32.SYS) written
// back at the end. Each reader fills Session() from DropFilePath and opens
// the port for a remote caller; each writer brings the BBS's file up to date.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hunchly {

// One kind of drop file, as `BbsType` names it.
struct DropFileKind {
  std::string_view word;  // the kind word, `BbsType`
  // Whether the word is an option word of the command line. Among several,
  // the one latest in the table wins, wherever each stood.
  bool optionWord;
  // The rule that picks the kind from the drop file's path (in capitals),
  // or null. Rules are applied in their own order (`nameOrder`, rising),
  // each later one that fits overriding: a path can fit two (a DORINFO
  // folder holding CALLINFO.BBS), and the later rule wins.
  bool (*nameFits)(std::string_view path);
  int nameOrder;
  // Fills the session from the file and opens the caller's line.
  void (*read)(const std::string& irqOption, const std::string& addressOption);
  // Brings the BBS's file up to date at the end; null when the BBS reads
  // nothing back (DOOR32.SYS) or there is no file (LOCAL).
  void (*write)();
};

// Every kind, in the order the option words rank.
std::span<const DropFileKind> DropFileKinds();

// The kind `word` names; null for a word that is no kind.
const DropFileKind* FindDropFileKind(std::string_view word);

// The kind the drop file's path names ("PCB14" when no rule fits), given
// the path in capitals: BBSes on Linux write door.sys and door32.sys.
std::string_view KindForPath(std::string_view path);

void ReadPcb12(const std::string& irqOption, const std::string& addressOption);
void ReadPcb14(const std::string& irqOption, const std::string& addressOption);
void ReadDoorSys(const std::string& irqOption, const std::string& addressOption);
void ReadCallinfo(const std::string& irqOption, const std::string& addressOption);
void ReadDorinfo(const std::string& irqOption, const std::string& addressOption);
void ReadDoor32(const std::string& irqOption, const std::string& addressOption);

void WritePcb12();
void WritePcb14();
void WriteDoorSys();
void WriteCallinfo();
void WriteDorinfo();

}  // namespace hunchly
