// libFuzzer target for the drop-file parsers: whatever bytes a BBS (or a
// broken disk) leaves, a parser either gives a record or throws the run-time
// error; a record it gives can be written back, and the file written reads
// again (a PCBOARD.SYS record as exactly the same record).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/drop_file_callinfo.h"
#include "door/drop_file_door_sys.h"
#include "door/drop_file_dorinfo.h"
#include "door/drop_file_pcboard.h"
#include "drivers/dos/runtime_error.h"

namespace {

template <typename Parse, typename Format>
void Check(std::string_view bytes, Parse parse, Format format, bool sameRecord) {
  decltype(parse(bytes)) record;
  try {
    record = parse(bytes);
  } catch (const hunchly::RuntimeError&) {
    return;
  }
  const std::string written = format(record, bytes);
  try {
    if (parse(written) != record && sameRecord) std::abort();
  } catch (const hunchly::RuntimeError&) {
    std::abort();  // what was read once must read again once written
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace hunchly;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(
      bytes, [](std::string_view b) { return ParseDoorSys(b); }, FormatDoorSys, false);
  Check(
      bytes, [](std::string_view b) { return ParseCallinfo(b); }, FormatCallinfo, false);
  Check(
      bytes, [](std::string_view b) { return ParseDorinfo(b); }, FormatDorinfo, false);
  Check(
      bytes, [](std::string_view b) { return ParsePcb12(b); }, FormatPcb12, true);
  Check(
      bytes, [](std::string_view b) { return ParsePcb14(b); }, FormatPcb14, true);
  return 0;
}
