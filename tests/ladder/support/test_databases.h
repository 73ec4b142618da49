// The databases the ladder's tests run against: a fresh, empty database of
// each kind the build can start. SQLite is a file in a temporary folder;
// PostgreSQL is a real server the test starts itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ladder/db/database.h"

namespace slotladder::testing {

// "sqlite", and "postgresql" where its harness is built in.
std::vector<std::string> database_kinds();

// A fresh, empty database of `kind`, gone when the returned object is.
// Fails the test (throws) when it cannot be made: a missing server is never
// a pass.
std::unique_ptr<Database> fresh_database(const std::string& kind);

// For INSTANTIATE_TEST_SUITE_P: names each case by its database.
struct DatabaseKindName {
  std::string operator()(const ::testing::TestParamInfo<std::string>& info) const { return info.param; }
};

}  // namespace slotladder::testing
