// qbrl07 sample never destroys what the user has, and cleans up after a failed set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/host_run.h"
#include "host/sample_install.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary folder of its own. TearDown deletes it with all its content, also
// after a failed ASSERT, so tests can leave installations and broken copies behind.
class SampleCommand : public ::testing::Test {
 protected:
  void SetUp() override { base_ = MakeTempDir("sample"); }
  void TearDown() override { fs::remove_all(base_); }
  std::string base_;
};

// Replaces a file that is already there and creates the folders above it. The unnamed stream
// closes at the end of the statement, so the text is on disk before the next command runs.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST_F(SampleCommand, CreatesAnInstallationInANewOrEmptyFolder) {
  // Only "empty" is created beforehand. For "new/inst" neither level exists, so the command has to
  // make the parent folder too.
  fs::create_directories(base_ + "/empty");
  for (const char* dir : {"new/inst", "empty"}) {
    const HostResult r = RunHost({"sample", base_ + "/" + dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(base_ + "/" + dir + "/data/comp01.db")) << dir;
    EXPECT_NE(r.out.find("export QZN_REGISTRY=" + base_ + "/" + dir + "/registry.reg"), std::string::npos) << r.out;
  }
}

TEST_F(SampleCommand, RefusesAFolderThatIsNotEmptyAndTouchesNothing) {
  const std::string dir = base_ + "/inst";
  Write(dir + "/server/MarovanS.ini", "[DBE Setting]\nMainServerName=erp-db01\n");
  // This is no database at all, only text that must come back unchanged, under a name the sample
  // itself writes.
  Write(dir + "/data/comp01.db", "the user's own data");
  const HostResult r = RunHost({"sample", dir});
  EXPECT_EQ(r.status, 2);
  // A refusal leaves standard output empty; the reason and the hint at --force both go to standard
  // error.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("folder " + dir + " is not empty"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(qbrl::host::ReadTextFile(dir + "/server/MarovanS.ini"), "[DBE Setting]\nMainServerName=erp-db01\n");
  EXPECT_EQ(qbrl::host::ReadTextFile(dir + "/data/comp01.db"), "the user's own data");
  // The contents above prove that nothing was overwritten; this list proves that no entry was
  // added beside the two folders.
  EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"data", "server"}));
}

TEST_F(SampleCommand, ForceReplacesTheInstallationAndSaysWhat) {
  const std::string dir = base_ + "/inst";
  ASSERT_EQ(RunHost({"sample", dir}).status, 0);
  // The sample has no file of this name, so it shows that --force replaces the installation's own
  // files and does not empty the folder.
  Write(dir + "/notes.txt", "kept");
  const HostResult r = RunHost({"sample", dir, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("replacing " + dir + "/server/MarovanS.ini"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("replacing " + dir + "/data/comp01.db"), std::string::npos) << r.err;
  EXPECT_EQ(qbrl::host::ReadTextFile(dir + "/notes.txt"), "kept");
}

TEST_F(SampleCommand, ASetUpThatFailsHalfWayRemovesWhatItCreated) {
  // A copy of the sample data whose company script is broken: the set-up fails after the
  // system database was created.
  const std::string source = base_ + "/src";
  // The recursive copy creates src/sample but not the folder above it, so src has to exist first.
  fs::create_directories(source);
  fs::copy(SourceDir() + "/sample", source + "/sample", fs::copy_options::recursive);
  // Overwrites the copied script with a statement that is a syntax error, while the other scripts
  // stay usable.
  Write(source + "/sample/sql/company.sql", "CREATE TABLE broken (;\n");
  fs::create_directories(base_ + "/empty");
  for (const char* dir : {"new", "empty"}) {
    const HostResult r = RunHost({"sample", base_ + "/" + dir, "--source", source});
    EXPECT_EQ(r.status, 2) << dir;
    // The message names the database whose script failed, followed by the start of SQLite's own
    // "near ...: syntax error" text.
    EXPECT_NE(r.err.find("comp01.db: near"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("what this run had created is removed"), std::string::npos) << r.err;
  }
  // Cleaning up goes back to the state before the run: the folder the run made itself is gone, and
  // the one that was there before holds nothing.
  EXPECT_FALSE(fs::exists(base_ + "/new"));
  EXPECT_TRUE(FolderEntries(base_ + "/empty").empty());
}

TEST_F(SampleCommand, RefusesExistingSchemasOnPostgresUnlessForced) {
  PgDatabase db;
  if (db.ConnInfo().empty()) GTEST_SKIP() << "QBRL07_TEST_PG is not set";
  // The row with 7 stands for the user's data: it must survive the refused run and be gone after
  // the forced one.
  db.Exec("CREATE SCHEMA comp01; CREATE TABLE comp01.orders (id int); INSERT INTO comp01.orders VALUES (7)");
  const std::string dir = base_ + "/pg";
  HostResult r = RunHost({"sample", dir, "--postgres", db.ConnInfo()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("PostgreSQL schema comp01 exists"), std::string::npos) << r.err;
  // Only the schema that is really there may be named, and qznsys was never created in this
  // database.
  EXPECT_EQ(r.err.find("schema qznsys"), std::string::npos) << r.err;
  EXPECT_EQ(db.Scalar("SELECT id FROM comp01.orders"), "7");
  // The check comes before any work: neither the other two schemas nor the folder may exist after
  // a refusal. The forced run below therefore starts with a new folder and has only the schema to
  // replace.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM pg_namespace WHERE nspname IN ('qznsys','jobdb')"), "0");
  EXPECT_FALSE(fs::exists(dir));

  r = RunHost({"sample", dir, "--postgres", db.ConnInfo(), "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("dropping PostgreSQL schema comp01 with everything in it"), std::string::npos) << r.err;
  // The user's table has gone with the old schema, and comp01 exists again with sample rows in
  // bommc.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM pg_tables WHERE schemaname='comp01' AND tablename='orders'"), "0");
  EXPECT_NE(db.Scalar("SELECT count(*) FROM comp01.bommc"), "0");
}

TEST_F(SampleCommand, AFailedPostgresSetUpDropsTheSchemasItCreated) {
  PgDatabase db;
  if (db.ConnInfo().empty()) GTEST_SKIP() << "QBRL07_TEST_PG is not set";
  const std::string source = base_ + "/src";
  fs::create_directories(source);
  fs::copy(SourceDir() + "/sample", source + "/sample", fs::copy_options::recursive);
  // The broken script is the one for the job cache this time. Whichever schemas were made before
  // it failed, none of the three may remain.
  Write(source + "/sample/sql/jobcache.sql", "CREATE TABLE broken (;\n");
  const HostResult r = RunHost({"sample", base_ + "/pg", "--postgres", db.ConnInfo(), "--source", source});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM pg_namespace WHERE nspname IN ('qznsys','comp01','jobdb')"), "0");
  EXPECT_FALSE(fs::exists(base_ + "/pg"));
}

}  // namespace
}  // namespace qbrl::test::host
