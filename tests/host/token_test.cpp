// qbrl07 token and the token store under it: a token printed by `add` works from the file
// alone, a changed one never does, a revoked one stops at the next Reload; the file holds
// only hashes, mode 0600, and a malformed line is named. The service's settings: defaults
// without a file, every key, and a wrong value named by its key.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "host/host_run.h"
#include "host/service/service_config.h"
#include "host/service/tokens.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qbrl::test::host {
namespace {

namespace service = ::qbrl::host::service;
using Users = std::vector<std::pair<std::string, int>>;

// An Argon2 hash of the form the store writes (of no token).
constexpr const char* kHash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";

// An installation of its own: a registry file naming a server folder, QZN_REGISTRY at it for
// this process and the programs it runs.
class Tokens : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = MakeTempDir("tokens");
    server_ = folder_ + "/server/";
    std::filesystem::create_directories(server_);
    WriteText(folder_ + "/registry.reg",
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n\"ServerPath\"=\"" + server_ + "\"\n");
    registry_.Set(folder_ + "/registry.reg");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string TokensFile() const { return server_ + "qbrl07-tokens"; }

  std::string folder_, server_;
  ScopedEnv registry_{"QZN_REGISTRY", std::nullopt};
};

std::string LastLine(const std::string& out) {
  const std::string text = out.substr(0, out.size() - (!out.empty() && out.back() == '\n'));
  return text.substr(text.rfind('\n') + 1);
}

// The least of three timings of `f`, in microseconds.
template <class F>
long long Fastest(F f) {
  long long best = -1;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    best = best < 0 ? us : std::min(best, us);
  }
  return best;
}

TEST_F(Tokens, AnAddedTokenWorksFromTheFileAloneUntilRevoked) {
  const HostResult add = RunHost({"token", "add", "alice"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.err, "");
  const std::string token = LastLine(add.out);
  ASSERT_EQ(token.size(), 67u) << add.out;
  EXPECT_EQ(token.rfind("qbrl07_", 0), 0u);
  EXPECT_EQ(add.out.find(token), add.out.size() - token.size() - 1);  // once, as the last line
  const std::string secret = token.substr(24);

  // The file: a hash of the secret, never the secret; private; no temporary file left over.
  EXPECT_EQ(ReadText(TokensFile()).find(secret), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(TokensFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderEntries(server_), (std::vector<std::string>{"qbrl07-tokens", "qbrl07-tokens.lock"}));

  service::TokenStore store(TokensFile());
  EXPECT_EQ(store.UserOf(token), "alice");
  EXPECT_EQ(store.UserOf(token), "alice");  // remembered: no second slow check
  // One character changed anywhere: the prefix, the id (to another hex digit, and to none),
  // the separator, the secret's first and last.
  const struct {
    size_t at;
    char to;
  } changes[] = {{0, 'Q'}, {7, token[7] == '0' ? '1' : '0'}, {22, token[22] == 'f' ? 'e' : 'f'}, {10, 'X'},
                 {23, '-'}, {24, token[24] == 'A' ? 'B' : 'A'}, {66, token[66] == 'A' ? 'Q' : 'A'}};
  for (const auto& c : changes) {
    std::string changed = token;
    changed[c.at] = c.to;
    EXPECT_EQ(store.UserOf(changed), std::nullopt) << "character " << c.at;
  }
  for (const std::string& other : {std::string(), token.substr(0, 66), token + "A", "Bearer " + token})
    EXPECT_EQ(store.UserOf(other), std::nullopt) << other.size();

  // A malformed token costs a slow check as a wrong secret does, so timing cannot tell them apart.
  std::string wrong = token;
  wrong[30] = wrong[30] == 'A' ? 'B' : 'A';
  const long long wrongSecret = Fastest([&] { (void)store.UserOf(wrong); });
  const long long malformed = Fastest([&] { (void)store.UserOf("x"); });
  EXPECT_GT(malformed * 4, wrongSecret) << malformed << " us against " << wrongSecret << " us";

  // A second token of hers; the list counts tokens and shows none.
  ASSERT_EQ(RunHost({"token", "add", "alice"}).status, 0);
  const HostResult list = RunHost({"token", "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "alice 2\n");
  for (const std::string& shown : {list.out, list.err}) {
    EXPECT_EQ(shown.find(secret), std::string::npos);
    EXPECT_EQ(shown.find("$argon2"), std::string::npos);
  }

  const HostResult revoke = RunHost({"token", "revoke", "alice"});
  EXPECT_EQ(revoke.status, 0) << revoke.err;
  EXPECT_NE(revoke.out.find("2 tokens"), std::string::npos) << revoke.out;
  store.Reload();
  EXPECT_EQ(store.UserOf(token), std::nullopt);
  EXPECT_EQ(store.Users(), Users{});
  // Nothing left to revoke: status 1; a user id that is none (a token pasted in its place is
  // not shown back): status 2.
  EXPECT_EQ(RunHost({"token", "revoke", "alice"}).status, 1);
  for (const std::string& user : {std::string("al ice"), token}) {
    const HostResult r = RunHost({"token", "add", user});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ((r.out + r.err).find(token), std::string::npos);
  }
  EXPECT_THROW(store.Add("al/ice"), std::invalid_argument);
}

TEST_F(Tokens, StoresSharingTheFileSeeEachOthersChanges) {
  service::TokenStore a(TokensFile()), b(TokensFile());
  const std::string token = a.Add("bob");
  EXPECT_EQ(b.UserOf(token), std::nullopt);
  b.Reload();
  EXPECT_EQ(b.UserOf(token), "bob");

  // Both add at once: each reads the file again under the lock, so no token is lost.
  std::thread first([&] {
    for (int i = 0; i < 3; ++i) a.Add("carol");
  });
  std::thread second([&] {
    for (int i = 0; i < 3; ++i) b.Add("dave");
  });
  first.join();
  second.join();
  EXPECT_EQ(service::TokenStore(TokensFile()).Users(), (Users{{"bob", 1}, {"carol", 3}, {"dave", 3}}));

  EXPECT_EQ(a.UserOf(token), "bob");
  EXPECT_EQ(b.Revoke("bob"), 1);
  a.Reload();
  EXPECT_EQ(a.UserOf(token), std::nullopt);
  EXPECT_EQ(a.Revoke("bob"), 0);
}

TEST_F(Tokens, AMalformedLineOfTheFileIsNamed) {
  const std::string hash = kHash;
  WriteText(TokensFile(), "# tokens\n\n  alice 0123456789abcdef " + hash + "  \r\n");
  EXPECT_EQ(service::TokenStore(TokensFile()).Users(), (Users{{"alice", 1}}));

  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"# tokens\n\nalice 0123456789abcdef\n", 3},
      {"alice 0123456789ABCDEF " + hash + "\n", 1},
      {"al/ce 0123456789abcdef " + hash + "\n", 1},
      {"alice 0123456789abcdef secret\n", 1},
      {"alice 0123456789abcdef " + hash + " more\n", 1},
      {"alice 0123456789abcdef " + hash + "\nbob 0123456789abcdef " + hash + "\n", 2},
  };
  for (const auto& c : cases) {
    WriteText(TokensFile(), c.text);
    const std::string says = "tokens file " + TokensFile() + " line " + std::to_string(c.line) + ":";
    try {
      service::TokenStore store(TokensFile());
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("argon2id$"), std::string::npos) << e.what();
    }
    const HostResult r = RunHost({"token", "list"});
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  }
}

TEST_F(Tokens, SettingsWithoutAFileAreTheDefaults) {
  const service::ServiceConfig c = service::LoadServiceConfig(""), d;
  EXPECT_EQ(c.serverFolder, server_);
  EXPECT_EQ(c.tokensFile, server_ + "qbrl07-tokens");
  EXPECT_EQ(c.listenAddress + ":" + std::to_string(c.listenPort), "127.0.0.1:8707");
  EXPECT_EQ(c.workers, d.workers);
  EXPECT_EQ(c.maxBodyBytes, d.maxBodyBytes);
  EXPECT_TRUE(c.admins.empty());
  // A file named but missing is an error, not the defaults.
  const std::string missing = folder_ + "/none.ini";
  EXPECT_THROW(service::LoadServiceConfig(missing), std::runtime_error);
  const HostResult r = RunHost({"token", "list", "--config", missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

TEST_F(Tokens, SettingsReadEveryKeyInAnyCase) {
  WriteText(server_ + "qbrl07-service.ini",
            "[service]\nlisten = [::1]:9000\nWORKERS=3\nModule=lib/m.so\ntokens=keys/t\nAdmins= ann , bob.b\n"
            "RunTimeLimit=60\nMemoryLimitMb=512\nRunsPerWorker=7\nLeaseSeconds=12\nGraceSeconds=0\nMaxBodyBytes=2048\n"
            "RequestsPerMinute=5\nQueuedPerUser=2\nReadTimeoutSeconds=4\nWriteTimeoutSeconds=6\n[Other]\nColour=blue\n");
  const service::ServiceConfig c = service::LoadServiceConfig("");
  EXPECT_EQ(c.listenAddress, "::1");
  EXPECT_EQ(c.listenPort, 9000);
  EXPECT_EQ(c.workers, 3);
  EXPECT_EQ(c.modulePath, server_ + "lib/m.so");  // relative: from the settings file's folder
  EXPECT_EQ(c.tokensFile, server_ + "keys/t");
  EXPECT_EQ(c.admins, (std::vector<std::string>{"ann", "bob.b"}));
  EXPECT_EQ(std::vector<long long>({c.runSeconds, c.memoryMb, c.runsPerWorker, c.leaseSeconds, c.graceSeconds,
                                    c.maxBodyBytes, c.requestsPerMinute, c.queuedPerUser, c.readTimeoutSeconds,
                                    c.writeTimeoutSeconds}),
            std::vector<long long>({60, 512, 7, 12, 0, 2048, 5, 2, 4, 6}));

  // The command takes its tokens file from the settings it is given.
  const std::string other = folder_ + "/other.ini";
  WriteText(other, "[Service]\nTokens=mine\n");
  ASSERT_EQ(RunHost({"token", "add", "eve", "--config", other}).status, 0);
  EXPECT_EQ(service::TokenStore(folder_ + "/mine").Users(), (Users{{"eve", 1}}));
}

TEST_F(Tokens, AWrongSettingNamesItsKey) {
  const std::string file = folder_ + "/service.ini";
  const struct {
    const char* line;
    const char* key;
  } cases[] = {
      {"Listen=127.0.0.1", "Listen"},        {"Listen=localhost:8707", "Listen"}, {"Listen=127.0.0.1:65536", "Listen"},
      {"Listen=::1:8707", "Listen"},         {"Workers=many", "Workers"},        {"Workers=-1", "Workers"},
      {"RunTimeLimit=0", "RunTimeLimit"},    {"memorylimitmb=12.5", "MemoryLimitMb"},
      {"MaxBodyBytes=1e6", "MaxBodyBytes"},  {"QueuedPerUser=99999999999", "QueuedPerUser"},
      {"Admins=ann,b b", "Admins"},          {"ReadTimeoutSeconds=+5", "ReadTimeoutSeconds"},
      {"Listner=127.0.0.1:80", "Listner"},
  };
  for (const auto& c : cases) {
    WriteText(file, std::string("[Service]\n") + c.line + "\n");
    try {
      service::LoadServiceConfig(file);
      ADD_FAILURE() << c.line;
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.key), std::string::npos) << what;
      EXPECT_NE(what.find(file), std::string::npos) << what;
      EXPECT_TRUE(what.find("takes") != std::string::npos || what.find("unknown key") != std::string::npos) << what;
    }
  }
  const HostResult r = RunHost({"token", "list", "--config", file});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Listner"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qbrl::test::host
