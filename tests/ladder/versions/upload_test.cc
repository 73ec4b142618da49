/*
 * Tests how uploads are classified and unpacked, on archives built in memory and unpacked into
 * temporary folders. A table of bad uploads checks the kind of refusal, its message and that no
 * target folder is left. One sample folder, packed in each format, checks contents, links and
 * modes. The remaining tests cover single files, a target that already exists and the names of
 * upload kinds.
 */
#include "ladder/versions/upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ladder/versions/upload_failure.h"
#include "versions/archive_builder.h"

namespace slotladder {
namespace {

using testing::Format;
using testing::Item;
using testing::make_archive;
using testing::tar;
using testing::TempFolder;
using Kind = UploadFailure::Kind;

// A file that cannot be opened reads as an empty string, so comparing it with expected content
// still fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned mode_of(const std::string& path) {
  // lstat reports on a link itself, not on its target. The mask keeps the setuid, setgid and
  // sticky bits, so one left set by unpacking shows up in the comparison.
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// One refused upload: the bytes and file name handed in, the limits in force, and the failure
// expected. `name` becomes part of the gtest case name, so it must be unique and hold only
// letters, digits and underscores.
struct Hostile {
  Hostile(std::string name, std::string bytes, Kind kind, std::string says, UploadLimits limits = {},
          std::string file_name = "bot")
      : name(std::move(name)), bytes(std::move(bytes)), kind(kind), says(std::move(says)), limits(limits),
        file_name(std::move(file_name)) {}
  std::string name;
  std::string bytes;
  Kind kind;
  std::string says;  // part of the message the author reads
  UploadLimits limits;
  std::string file_name;
};

std::vector<Hostile> hostile_uploads() {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "d/";
  std::string compressible(4000, 'x');
  // A well-formed archive, so in its row only the 100-byte upload cap gives a reason to refuse it.
  auto good = tar({{"bot", "#!/bin/sh\n", AE_IFREG, 0755}, {"data", std::string(5000, 'z')}});
  // Rows sit just past the rule they test where they can. In symlink_climbing the link lies in
  // a/b, so two ".." reach the top folder and the third leaves it. In too_many_files there are 4
  // files against a cap of 3. In too_large_unpacked each file has 4000 bytes, below the cap of
  // 6000, so only the running total of 8000 breaks it. The file_name rows carry a plain script,
  // which leaves the name as the fault.
  return {
      {"absolute_path", tar({{"/etc/cron.d/x", "boom"}}), Kind::bad_name, "absolute path"},
      {"dot_dot", tar({{"../x", "boom"}}), Kind::bad_name, "\"..\""},
      {"dot_dot_inside", tar({{"a/../../x", "boom"}}), Kind::bad_name, "\"..\""},
      {"dot_dot_zip", make_archive(Format::zip, {{"../x", "boom"}}), Kind::bad_name, "\"..\""},
      {"symlink_to_etc", tar({{"etc", "", AE_IFLNK, 0777, "/etc"}}), Kind::link, "absolute path"},
      {"symlink_dot_dot", tar({{"up", "", AE_IFLNK, 0777, ".."}}), Kind::link, "leaves the bot's folder"},
      {"symlink_climbing", tar({{"a/b/l", "", AE_IFLNK, 0777, "../../../x"}}), Kind::link, "leaves"},
      {"symlink_zip", make_archive(Format::zip, {{"etc", "", AE_IFLNK, 0777, "/etc"}}), Kind::link, "absolute"},
      // Each link stays inside when read alone; through the first, the
      // second's ".." climb out.
      {"symlink_through_symlink",
       tar({{"e", "x"}, {"d1/d2/l", "", AE_IFLNK, 0777, "../../e"}, {"t", "", AE_IFLNK, 0777, "d1/d2/l/../.."}}), Kind::link,
       "through another link"},
      {"file_inside_symlink", tar({{"l", "", AE_IFLNK, 0777, "sub"}, {"l/x", "boom"}}), Kind::link, "inside the link"},
      {"hard_link", tar({{"a", "x"}, {"b", "", AE_IFREG, 0644, "", "a"}}), Kind::link, "hard link"},
      {"device", tar({{"null", "", AE_IFCHR}}), Kind::special_file, "device"},
      {"fifo", tar({{"pipe", "", AE_IFIFO}}), Kind::special_file, "FIFO"},
      {"too_many_files", tar({{"1", "a"}, {"2", "a"}, {"3", "a"}, {"4", "a"}}), Kind::too_many_files, "more than 3",
       {.max_files = 3}},
      {"too_large_unpacked", make_archive(Format::tar_gz, {{"a", compressible}, {"b", compressible}}),
       Kind::unpacked_too_large, "more than 6000", {.max_unpacked = 6000}},
      {"too_large_upload", good, Kind::too_large, "cap of 100", {.max_upload = 100}},
      {"deep_path", tar({{deep + "bot", "x"}}), Kind::bad_name, "folders deep"},
      {"non_utf8_name", tar({{"bot\xff\xfe", "x"}}), Kind::bad_name, "\"bot\\xff\\xfe\": a name that is not valid UTF-8"},
      {"control_character_name", tar({{"bot\x1b[2J", "x"}}), Kind::bad_name, "odd character"},
      {"empty_name_part", tar({{"a//b", "x"}}), Kind::bad_name, "empty"},
      {"colon_name", tar({{"c:bot", "x"}}), Kind::bad_name, "odd character"},
      {"stored_twice", tar({{"bot", "a"}, {"bot", "b"}}), Kind::bad_name, "twice"},
      {"file_and_folder", tar({{"a", "x"}, {"a/b", "y"}}), Kind::bad_name, "both a file and a folder"},
      {"no_file", tar({{"a", "", AE_IFDIR, 0755}}), Kind::empty, "no file"},
      {"cut_short", tar({{"a", std::string(200000, 'q')}}).substr(0, 5000), Kind::damaged,
       "cannot"},
      {"empty_upload", "", Kind::empty, "empty"},
      {"file_name_climbing", "#!/bin/sh\n", Kind::bad_name, "'/'", {}, "../bot"},
      {"file_name_dot_dot", "#!/bin/sh\n", Kind::bad_name, "\"..\"", {}, ".."},
      {"file_name_missing", "#!/bin/sh\n", Kind::bad_name, "no name", {}, ""},
      {"file_name_newline", "#!/bin/sh\n", Kind::bad_name, "odd character", {}, "bot\n"},
      {"file_name_too_long", "#!/bin/sh\n", Kind::bad_name, "longer than 255", {}, std::string(256, 'b')},
  };
}

class HostileUpload : public ::testing::TestWithParam<Hostile> {};

// The target folder does not exist beforehand, so finding it afterwards would mean that something
// was created before the refusal or left behind by it.
TEST_P(HostileUpload, IsRefusedBeforeAnythingIsWritten) {
  const auto& upload = GetParam();
  TempFolder dir;
  try {
    unpack_upload(upload.bytes, upload.file_name, dir / "files", upload.limits);
    FAIL() << "taken";
  } catch (const UploadFailure& failure) {
    EXPECT_EQ(failure.kind(), upload.kind) << failure.what();
    // Only part of the message is compared, so the wording around it can change without touching
    // the table.
    EXPECT_NE(std::string(failure.what()).find(upload.says), std::string::npos) << failure.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "files"));
}

INSTANTIATE_TEST_SUITE_P(Tables, HostileUpload, ::testing::ValuesIn(hostile_uploads()),
                         [](const auto& info) { return info.param.name; });

// A bot's folder as authors pack it: "./" in front (tar -C DIR .), a folder,
// an executable, a data file, a link inside, modes to be tamed.
std::vector<Item> bot_folder() {
  // The modes are chosen to need changing: a private folder and file, a setuid file open to
  // everyone, and a read-only file. The link climbs out of lib but stays within the bot's folder,
  // so it must be kept.
  return {
      {"./", "", AE_IFDIR, 0755},
      {"./bot", "#!/bin/sh\necho hi\n", AE_IFREG, 0755},
      {"./lib/", "", AE_IFDIR, 0700},
      {"./lib/weights.bin", std::string(70000, '\7'), AE_IFREG, 0600},
      {"./lib/setuid", "x", AE_IFREG, 06777},
      {"./lib/current", "", AE_IFLNK, 0777, "../lib/weights.bin"},
      {"./caf\xc3\xa9.txt", "utf-8 names are fine", AE_IFREG, 0444},
  };
}

std::string format_name(const ::testing::TestParamInfo<std::pair<Format, UploadKind>>& info) {
  // Indexed by the value of Format, so this list must follow the order of that enum.
  static const char* names[] = {"tar", "tar_gz", "tar_xz", "tar_zstd", "zip"};
  return names[static_cast<int>(info.param.first)];
}

// Pairs a packing format with the kind it must be classified as. The compressed tars all count as
// tar.
class GoodArchive : public ::testing::TestWithParam<std::pair<Format, UploadKind>> {};

TEST_P(GoodArchive, UnpacksWithTamedModesAndItsLinks) {
  auto [format, kind] = GetParam();
  auto bytes = make_archive(format, bot_folder());
  EXPECT_EQ(classify_upload(bytes), kind);
  TempFolder dir;
  auto files = dir / "files";
  // The same file name is passed for every format, zip included, so the result has to come from
  // the bytes.
  auto checked = unpack_upload(bytes, "ignored.tgz", files);
  EXPECT_EQ(checked.kind, kind);
  // The sum of the four regular files: the 18-byte script, the weights, the one-byte setuid file
  // and the 20-byte text. Folders and the link add nothing.
  EXPECT_EQ(checked.unpacked_bytes, 18u + 70000 + 1 + 20);
  EXPECT_EQ(read_file(files + "/bot"), "#!/bin/sh\necho hi\n");
  // Reads through the link, which shows that it resolves to the weights once unpacked.
  EXPECT_EQ(read_file(files + "/lib/current"), std::string(70000, '\7'));
  EXPECT_EQ(std::filesystem::read_symlink(files + "/lib/current"), "../lib/weights.bin");
  EXPECT_EQ(read_file(files + "/caf\xc3\xa9.txt"), "utf-8 names are fine");
  EXPECT_EQ(mode_of(files), 0755u);
  EXPECT_EQ(mode_of(files + "/bot"), 0755u);
  EXPECT_EQ(mode_of(files + "/lib"), 0755u);
  // Files end up with one of two modes, by whether they were executable: 0600 and 0444 become
  // 0644, while 06777 becomes 0755 and loses its setuid and setgid bits.
  EXPECT_EQ(mode_of(files + "/lib/weights.bin"), 0644u);
  EXPECT_EQ(mode_of(files + "/lib/setuid"), 0755u);
  EXPECT_EQ(mode_of(files + "/caf\xc3\xa9.txt"), 0644u);
}

INSTANTIATE_TEST_SUITE_P(Formats, GoodArchive,
                         ::testing::Values(std::pair{Format::tar, UploadKind::tar},
                                           std::pair{Format::tar_gz, UploadKind::tar},
                                           std::pair{Format::tar_xz, UploadKind::tar},
                                           std::pair{Format::tar_zstd, UploadKind::tar},
                                           std::pair{Format::zip, UploadKind::zip}),
                         format_name);

TEST(SingleFileUpload, KeepsItsNameAndIsExecutable) {
  // Whatever its name says, content decides: a script, and a script with a
  // zip appended (as a Python zip application is), stay single files.
  std::string script = "#!/bin/sh\nexec python3 \"$0\"\n";
  // Zip readers look for the directory at the end of a file, so this still opens as a zip although
  // it begins as a script.
  auto zipapp = script + make_archive(Format::zip, {{"__main__.py", "print(1)"}});
  for (const auto& [bytes, name] : {std::pair{script, std::string("my-bot.tar.gz")}, std::pair{zipapp, std::string("app.pyz")}}) {
    EXPECT_EQ(classify_upload(bytes), UploadKind::file) << name;
    TempFolder dir;
    auto checked = unpack_upload(bytes, name, dir / "files");
    EXPECT_EQ(checked.kind, UploadKind::file);
    EXPECT_EQ(read_file(dir / "files/" + name), bytes);
    EXPECT_EQ(mode_of(dir / "files/" + name), 0755u);
    // Exactly one entry shows that the appended zip was not unpacked beside the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "files"), {}), 1);
  }
}

TEST(Unpack, NeverWritesIntoAFolderThatExists) {
  TempFolder dir;
  // The archive itself is valid, so the refusal has to come from the target. Were the link
  // followed, "bot" would land in /tmp.
  std::filesystem::create_directory_symlink("/tmp", dir / "files");
  try {
    unpack_upload(tar({{"bot", "x"}}), "bot", dir / "files");
    FAIL() << "unpacked into a link";
  } catch (const UploadFailure& failure) {
    EXPECT_EQ(failure.kind(), Kind::storage);
  }
}

TEST(UploadKindNames, RoundTrip) {
  // A new upload kind has to be added to this list by hand to be covered.
  for (auto kind : {UploadKind::file, UploadKind::tar, UploadKind::zip})
    EXPECT_EQ(upload_kind_from_name(upload_kind_name(kind)), kind);
  EXPECT_EQ(upload_kind_from_name("rar"), std::nullopt);
}

}  // namespace
}  // namespace slotladder
