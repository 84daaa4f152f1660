// The drop-file formats, read at start-up and (all but DOOR32.SYS) written
// back at the end. Each reader fills Session() from DropFilePath and opens
// the port for a remote caller; each writer brings the BBS's file up to date.
#pragma once

#include <string>

namespace hunchly {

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
