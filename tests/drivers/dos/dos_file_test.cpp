#include "drivers/dos/dos_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "drivers/dos/runtime_error.h"
#include "support/test_support.h"

namespace hunchly {
namespace {

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Age(const std::string& path, time_t seconds) {
  const time_t then = ::time(nullptr) - seconds;
  const utimbuf times{then, then};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

struct RefusedCase {
  const char* name;
  std::function<std::string(const test::TempDir&)> make;  // returns the path to read
  const char* told;
};

// Whatever sits at the drop file's or configuration's name, the door neither
// blocks nor takes more than the limit into memory: a pipe nobody writes to,
// an endless device, a folder, a file far too large.
TEST(SmallFileTest, AnythingButASmallRegularFileIsRefusedNamingWhatItIs) {
  const RefusedCase cases[] = {
      {"named pipe",
       [](const test::TempDir& dir) {
         EXPECT_EQ(::mkfifo(dir.File("DOOR.SYS").c_str(), 0600), 0);
         return dir.File("DOOR.SYS");
       },
       "a named pipe (FIFO), not a file"},
      {"endless device", [](const test::TempDir&) { return std::string("/dev/zero"); },
       "a character device, not a file"},
      {"folder",
       [](const test::TempDir& dir) {
         std::filesystem::create_directory(dir.File("DOOR.SYS"));
         return dir.File("DOOR.SYS");
       },
       "a folder, not a file"},
      {"100 MB file",
       [](const test::TempDir& dir) {
         dir.Write("DOOR.SYS", "");
         EXPECT_EQ(::truncate(dir.File("DOOR.SYS").c_str(), 100L * 1024 * 1024), 0);
         return dir.File("DOOR.SYS");
       },
       "too large, over 1024 KB"},
      {"one byte over the limit",
       [](const test::TempDir& dir) {
         dir.Write("DOOR.SYS", std::string(kSmallFileLimit + 1, 'x'));
         return dir.File("DOOR.SYS");
       },
       "too large, over 1024 KB"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = c.make(dir);
    try {
      ReadSmallFile(path);
      ADD_FAILURE() << "read it";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number, kPathFileAccessError);
      EXPECT_EQ(error.where, "reading " + path + ": " + c.told);
    }
  }
}

TEST(SmallFileTest, AFileOfTheLimitIsReadWholeAndAMissingOneIsError53) {
  test::TempDir dir;
  const std::string full(kSmallFileLimit, 'x');
  dir.Write("door.sys", full);
  EXPECT_EQ(ReadSmallFile("DOOR.SYS"), full);
  try {
    ReadSmallFile("NODE2.CFG");
    ADD_FAILURE() << "read a missing file";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, kFileNotFound);
  }
  // The configuration is read the same way.
  dir.Write("node1.cfg", "DOOR.SYS\r\nThe Board\r\n");
  LineReader config("NODE1.CFG");
  EXPECT_EQ(config.ReadLine(), "DOOR.SYS");
  std::filesystem::remove(dir.File("node1.cfg"));
  std::filesystem::create_directory(dir.File("node1.cfg"));
  EXPECT_THROW(LineReader("NODE1.CFG"), RuntimeError);
}

TEST(SmallFileTest, MissingFileIsNothingButAnEmptyOneIsEmpty) {
  test::TempDir dir;
  EXPECT_FALSE(ReadFileIfPresent("Hunchly.sco").has_value());
  dir.Write("Hunchly.sco", "");
  EXPECT_EQ(ReadFileIfPresent("HUNCHLY.SCO"), std::string());
}

// A door killed inside a replacement leaves its temporary file; the next
// replacement of that file takes away those over a minute old, and nothing
// that is not one of its own.
TEST(ReplaceFileTest, StaleTemporariesOfTheFileAreRemovedAndNothingElse) {
  test::TempDir dir;
  dir.Write("Hunchly.sco", "old");
  const std::vector<std::string> stale = {".Hunchly.sco.a1B2c3", ".Hunchly.sco.ZZZZZZ"};
  const std::vector<std::string> kept = {
      ".Hunchly.sco.young1",    // another node's replacement under way
      ".Hunchly.sco.abc",       // not the temporary files' form
      ".Hunchly.sco.abcdefg",   //
      ".Hunchly.sco.ab-def",    //
      ".hunchly.cnt.a1B2c3",    // another file's
      ".Hunchly.sco.a1B2c3.x",  //
  };
  for (const std::string& name : stale) {
    dir.Write(name, "cut short");
    Age(dir.File(name), 120);
  }
  for (const std::string& name : kept) {
    dir.Write(name, "keep");
    if (name != ".Hunchly.sco.young1") Age(dir.File(name), 120);
  }
  std::filesystem::create_directory(dir.File(".Hunchly.sco.folder"));
  Age(dir.File(".Hunchly.sco.folder"), 120);

  ReplaceFileAtomically("Hunchly.sco", "new");

  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".Hunchly.sco.folder", "Hunchly.sco"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir.path()), expected);
  EXPECT_EQ(dir.Read("Hunchly.sco"), "new");
}

}  // namespace
}  // namespace hunchly
