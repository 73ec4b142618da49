/*
 * Exercises the on-disk store of uploaded versions with real folders and files. A version's folder
 * is named by the SHA-256 of its upload's bytes, so the tests store bytes, then compare folder
 * listings and lookups against that digest. Several of them check the whole listing of the
 * versions folder, because leftovers of a store that did not finish would show up there beside the
 * digests. Failures are brought on by bad names, a wrong expected digest and a file size limit,
 * and each must leave that folder empty.
 */
#include "ladder/versions/version_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>

#include "ladder/versions/sha256.h"
#include "ladder/versions/upload_failure.h"
#include "versions/archive_builder.h"

namespace slotladder {
namespace {

using testing::tar;
using testing::TempFolder;
namespace fs = std::filesystem;

// Sorted because directory_iterator gives no fixed order. It does yield names that begin with a
// dot, so a leftover such as ".incoming-abc-1-0" makes an exact comparison fail.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Sha256, KnownDigestsAndTheirShape) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(is_sha256_hex(sha256_hex("abc")));
  // Each entry breaks one rule: 63 and 65 characters miss the length by one, 64 capitals have the
  // right length but the wrong case, and the last has 64 characters with a slash at the end.
  for (const std::string& bad : std::vector<std::string>{"", "../etc", std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                          std::string(63, 'a') + "/"})
    EXPECT_FALSE(is_sha256_hex(bad)) << bad;
}

TEST(StoreVersion, LaysOutUploadAndFilesOnceAndFindsThem) {
  TempFolder dir;
  auto versions = dir / "versions";
  auto bytes = tar({{"bot", "#!/bin/sh\n", AE_IFREG, 0755}});
  auto stored = store_version(versions, bytes, "bot.tar");
  EXPECT_EQ(stored.sha, sha256_hex(bytes));
  EXPECT_EQ(stored.kind, UploadKind::tar);
  EXPECT_FALSE(stored.already_there);
  EXPECT_EQ(stored.folder, versions + "/" + stored.sha);
  EXPECT_EQ(names_in(versions), std::vector<std::string>{stored.sha});
  EXPECT_EQ(names_in(stored.folder), (std::vector<std::string>{"files", "kind", "upload"}));
  EXPECT_EQ(names_in(stored.files), std::vector<std::string>{"bot"});
  EXPECT_EQ(read_stored_upload(versions, stored.sha), bytes);
  struct stat st {};
  ASSERT_EQ(stat(versions.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same bytes under another file name are the same version: the digest covers the bytes
  // alone, and the second call reports the first one's folder.
  auto again = store_version(versions, bytes, "other-name.tar");
  EXPECT_TRUE(again.already_there);
  EXPECT_EQ(again.files, stored.files);
  auto found = find_version(versions, stored.sha);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, UploadKind::tar);
  EXPECT_EQ(found->files, stored.files);
  EXPECT_FALSE(find_version(versions, sha256_hex("nothing")));
  EXPECT_FALSE(find_version(versions, ".."));
  EXPECT_FALSE(read_stored_upload(versions, "../../etc/passwd"));
}

// A worker finds its cached versions at every lease: the kind comes from what
// was stored with the version, not from reading its upload (up to 16 MiB)
// through again; a folder stored before the kind was kept is still found.
TEST(StoreVersion, FindsTheKindStoredWithTheVersion) {
  TempFolder dir;
  auto versions = dir / "versions";
  auto stored = store_version(versions, tar({{"bot", "#!/bin/sh\n", AE_IFREG, 0755}}), "bot.tar");
  // The upload now reads as a plain script while the kind file still says tar, so the two sources
  // disagree and the answer shows which one was used.
  std::ofstream(stored.folder + "/upload", std::ios::trunc) << "#!/bin/sh\n";
  auto found = find_version(versions, stored.sha);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, UploadKind::tar);
  // Without the kind file the lookup falls back on the upload, which by now is a script, hence
  // UploadKind::file below.
  ASSERT_TRUE(fs::remove(stored.folder + "/kind"));
  found = find_version(versions, stored.sha);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->kind, UploadKind::file);
  EXPECT_EQ(found->files, stored.files);
}

TEST(StoreVersion, SingleFileUnderItsName) {
  TempFolder dir;
  auto stored = store_version(dir / "v", "#!/bin/sh\necho 1\n", "bot.py");
  EXPECT_EQ(stored.kind, UploadKind::file);
  EXPECT_EQ(names_in(stored.files), std::vector<std::string>{"bot.py"});
}

// Refused, mismatched or failed halfway: no version, and nothing half made.
TEST(StoreVersion, LeavesNothingWhenItFails) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::string> expected_sha;
    UploadFailure::Kind kind;
  };
  // A well-formed archive, so that in the hash_mismatch case only the expected digest can be the
  // cause of the refusal.
  auto good = tar({{"bot", "x"}});
  std::vector<Case> cases = {
      {"refused", tar({{"../bot", "x"}}), std::nullopt, UploadFailure::Kind::bad_name},
      {"hash_mismatch", good, sha256_hex("something else"), UploadFailure::Kind::hash_mismatch},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    auto versions = dir / "versions";
    // Made beforehand because names_in throws on a missing folder, and a refusal may come before
    // store_version creates anything.
    fs::create_directory(versions);
    try {
      store_version(versions, c.bytes, "bot",
                    {}, c.expected_sha ? std::optional<std::string_view>(*c.expected_sha) : std::nullopt);
      ADD_FAILURE() << c.name << ": stored";
    } catch (const UploadFailure& failure) {
      EXPECT_EQ(failure.kind(), c.kind) << c.name << ": " << failure.what();
    }
    EXPECT_TRUE(names_in(versions).empty()) << c.name;
  }
}

// The disk gives out halfway through the unpack (a file size limit stands
// in for a full disk, and holds for root too).
TEST(StoreVersion, AWriteFailureRemovesTheHalfMadeVersion) {
  TempFolder dir;
  auto versions = dir / "versions";
  auto bytes = testing::make_archive(testing::Format::tar_gz, {{"a", "small"}, {"b", std::string(30000, 'z')}});
  // The archive itself must fit under the 20000 byte limit set below, while "b" unpacks to 30000
  // bytes: the upload can be written, and the unpack is what fails.
  ASSERT_LT(bytes.size(), 20000u);
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with
  // EFBIG, which store_version can report as a storage failure.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, since raising a lowered hard limit again takes privileges.
  small.rlim_cur = 20000;
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    store_version(versions, bytes, "bot");
    ADD_FAILURE() << "stored";
  } catch (const UploadFailure& failure) {
    EXPECT_EQ(failure.kind(), UploadFailure::Kind::storage) << failure.what();
  }
  // Limit and signal handler belong to the whole process, so both are put back before other tests
  // write files.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(names_in(versions).empty());
}

TEST(ClearIncoming, RemovesWhatACrashLeftAndKeepsVersions) {
  TempFolder dir;
  auto versions = dir / "versions";
  auto stored = store_version(versions, "#!/bin/sh\n", "bot");
  fs::create_directories(versions + "/.incoming-abc-1-0/files/deep");
  std::ofstream(versions + "/.incoming-abc-1-0/files/deep/x") << "half";
  // The link leads to the parent of the versions folder. A removal that followed it would take
  // "outside" and the stored version too, instead of just the link.
  fs::create_directory_symlink(dir.path, versions + "/.incoming-abc-1-0/files/out");
  std::ofstream(dir / "outside") << "kept";
  clear_incoming(versions);
  EXPECT_EQ(names_in(versions), std::vector<std::string>{stored.sha});
  EXPECT_TRUE(fs::exists(dir / "outside"));
}

}  // namespace
}  // namespace slotladder
