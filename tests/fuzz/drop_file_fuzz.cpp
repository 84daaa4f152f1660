// libFuzzer target for the drop-file parsers: whatever bytes a BBS (or a
// broken disk) leaves, a parser either gives a record or throws the run-time
// error; a record it gives can be written back, and the file written reads
// again (a PCBOARD.SYS record as exactly the same record). A record read is
// also handed to the session as start-up does, and the session's record for
// the write-back made from it. DOOR32.SYS is read only: its record names the
// caller's line for each kind of handle the file's may turn out to be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/door_session.h"
#include "door/drop_file_callinfo.h"
#include "door/drop_file_door32.h"
#include "door/drop_file_door_sys.h"
#include "door/drop_file_dorinfo.h"
#include "door/drop_file_pcboard.h"
#include "drivers/dos/runtime_error.h"

namespace {

using namespace hunchly;

template <typename Parse, typename Format, typename Apply>
void Check(std::string_view bytes, Parse parse, Format format, Apply apply, bool sameRecord) {
  decltype(parse(bytes)) record;
  try {
    record = parse(bytes);
  } catch (const RuntimeError&) {
    return;
  }
  const std::string written = format(record, bytes);
  try {
    if (parse(written) != record && sameRecord) std::abort();
  } catch (const RuntimeError&) {
    std::abort();  // what was read once must read again once written
  }
  ResetSession();
  SetKitDefaults(Session());
  apply(record, Session());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(
      bytes, [](std::string_view b) { return ParseDoorSys(b); }, FormatDoorSys,
      [](const DoorSysRecord& r, DoorSession& s) {
        ApplyDoorSys(r, s);
        DoorSysFromSession(s, 45);
      },
      false);
  Check(
      bytes, [](std::string_view b) { return ParseCallinfo(b); }, FormatCallinfo,
      [](const CallinfoRecord& r, DoorSession& s) {
        ApplyCallinfo(r, s);
        CallinfoFromSession(s, 45);
      },
      false);
  Check(
      bytes, [](std::string_view b) { return ParseDorinfo(b); }, FormatDorinfo, ApplyDorinfo,
      false);
  Check(
      bytes, [](std::string_view b) { return ParsePcb12(b); }, FormatPcb12,
      [](const Pcb12Record& r, DoorSession& s) {
        ApplyPcb12(r, "PCB121", s);
        PcbFlagsFromSession(s);
      },
      true);
  Check(
      bytes, [](std::string_view b) { return ParsePcb14(b); }, FormatPcb14,
      [](const Pcb14Record& r, DoorSession& s) {
        ApplyPcb14(r, s);
        PcbFlagsFromSession(s);
      },
      true);
  try {
    const Door32Record record = ParseDoor32(bytes);
    ResetSession();
    SetKitDefaults(Session());
    ApplyDoor32(record, Session());
    for (Door32Handle handle : {Door32Handle::Closed, Door32Handle::Socket, Door32Handle::Device})
      Door32Line(record, handle);
  } catch (const RuntimeError&) {
  }
  return 0;
}
