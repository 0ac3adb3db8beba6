// Fixture of the configuration tests: the registry is a temporary .reg file read by the real
// registry reader; code page, user, host, temporary folder and clock are set by the test;
// appends to files below a chosen folder can be made to fail, and appends can be recorded
// instead of written.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

namespace qbrl::test {

// A temporary installation: dir/server/ and dir/client/, a registry file naming them.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTempDir("config");
    server = dir + "/server/";
    client = dir + "/client/";
    std::filesystem::create_directories(server);
    std::filesystem::create_directories(client);
    fake.registryFile = dir + "/registry.reg";
    fake.temp = dir + "/tmp";
    fake.acp = 936;
    fake.user = "alice";
    fake.host = "fakehost";
    fake.now = EncodeDate(2026, 3, 5);
    scoped = std::make_unique<platform::ScopedPlatform>(fake);
    WriteRegistry("\"ServerPath\"=\"" + server + "\"\n\"ClientPath\"=\"" + client + "\"\n");
  }
  void TearDown() override {
    scoped.reset();
    std::filesystem::remove_all(dir);
  }
  // The Marovan key with these value lines; nullptr: no key at all.
  void WriteRegistry(const char* values) {
    std::ofstream f(fake.registryFile, std::ios::trunc);
    f << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"x\"=\"1\"\n";
    if (values) f << "\n[HKEY_LOCAL_MACHINE\\Software\\QZN\\Marovan]\n" << values;
    f.close();
    // The cache keys on modification time; make every rewrite visible.
    static int tick = 0;
    std::filesystem::last_write_time(fake.registryFile,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++tick));
  }
  void WriteRegistry(const std::string& values) { WriteRegistry(values.c_str()); }
  static void WriteText(const std::string& path, const std::string& text) { test::WriteText(path, text); }
  static std::string ReadText(const std::string& path) { return test::ReadText(path); }
  std::string LogFile(const std::string& folder, const std::string& yyyymmdd) const {
    return folder + "Log/Alert_Tamrisk_" + yyyymmdd + ".log";
  }

  FakePlatform fake;
  std::unique_ptr<platform::ScopedPlatform> scoped;
  std::string dir, server, client;
};

}  // namespace qbrl::test
