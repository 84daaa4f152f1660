// What one win costs the score table when 10,000 winners are in it: the
// game's own update (lock, find the caller, rewrite the table file safely,
// list the best 100 into the bulletin text), timed over repeated updates.
// Two cases: a returning winner whose record is the last one (the longest
// search; the table keeps its size), and a new winner (the table grows by a
// record; the 10,000-record file is put back between runs, untimed).
//
// The table file is rewritten through a temporary file and fsync, so the
// figure depends on the file system of the folder: /tmp by default.
//
//   score_table_bench [records=10000] [runs=50] [folder=/tmp]
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/door_session.h"
#include "door_bench_common.h"
#include "drivers/clock.h"
#include "game/score_table.h"

namespace {

using namespace hunchly;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string WinnerName(long n) {
  return "WINNER NUMBER " + std::to_string(n);
}

std::string Table(long records) {
  std::string table;
  table.reserve(static_cast<std::size_t>(records) * kScoreRecordSize);
  for (long n = 1; n <= records; ++n)
    table += EncodeScoreRecord(
        {NameField(WinnerName(n)), static_cast<double>(n % 997 + 1), "12-20-2026"});
  return table;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Median and slowest of `runs` updates by `name`, in milliseconds.
bool Measure(const char* what, const std::string& name, const std::string& table, int runs,
             bool restore, double& median) {
  std::vector<double> ms;
  std::string listing;
  Session().UserName = name;
  WriteFile(std::string(kScoreTableFile), table);
  for (int i = 0; i < runs; ++i) {
    if (restore) WriteFile(std::string(kScoreTableFile), table);
    listing.clear();
    const double start = Now();
    UpdateScoreTable(static_cast<float>(2000 + i), kScoreTableFile, &listing);
    ms.push_back((Now() - start) * 1e3);
  }
  const auto size = std::filesystem::file_size(kScoreTableFile);
  const std::size_t lines =
      static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
  median = bench::Percentile(ms, 0.5);
  std::printf(
      "%s: median %.3f ms, slowest %.3f ms over %d updates; table now %ju records, "
      "listing %zu lines\n",
      what, median, bench::Percentile(ms, 1.0), runs,
      static_cast<std::uintmax_t>(size / kScoreRecordSize), lines);
  return lines == kListingSize && listing.find(NameField(name)) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::atol(argv[1]) : 10000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
  const std::string parent = argc > 3 ? argv[3] : "/tmp";
  if (records < static_cast<long>(kListingSize) || runs < 1)
    return std::fprintf(stderr, "records must be at least %zu, runs at least 1\n", kListingSize), 2;
  std::string folder = parent + "/hunchly-score-bench-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return std::perror(folder.c_str()), 1;
  if (::chdir(folder.c_str()) != 0) return std::perror(folder.c_str()), 1;
  struct statfs fs {};
  ::statfs(".", &fs);
  std::printf("score table of %ld records (%ld bytes) in %s (file system magic %lx)\n", records,
              records * static_cast<long>(kScoreRecordSize), folder.c_str(),
              static_cast<unsigned long>(fs.f_type));

  SetClock(nullptr);
  ResetSession();
  const std::string table = Table(records);
  double returning = 0, added = 0;
  bool ok =
      Measure("returning winner, last record", WinnerName(records), table, runs, false, returning);
  ok = Measure("new winner", "SOMEONE NEW", table, runs, true, added) && ok;
  bench::Figure("score_update_returning_ms", returning);
  bench::Figure("score_update_new_ms", added);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!ok) std::fprintf(stderr, "the listing did not hold the best 100 with the winner\n");
  return ok ? 0 : 1;
}
