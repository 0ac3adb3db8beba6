#include <gtest/gtest.h>

#include "config/marovan_ini.h"
#include "config/password.h"
#include "config_fixture.h"
#include "platform/codepage.h"

using namespace qbrl::config;
using qbrl::Variant;

namespace {

class MarovanIni : public qbrl::test::ConfigTest {};

TEST_F(MarovanIni, MissingRegistryKeyGivesE000015AndStepOneDefaults) {
  WriteRegistry(nullptr);
  struct Case {
    int acp;
    const char* systemCodePage;
    int convertMode;
  } cases[] = {{936, "936", 0}, {950, "950", 2}, {437, "437", 0}, {1252, "437", 0}};
  for (const Case& c : cases) {
    fake.acp = c.acp;
    TMarovanIniS s;
    TMarovanIniC cl;
    for (const TMarovanIniBase* r : {static_cast<const TMarovanIniBase*>(&s), static_cast<const TMarovanIniBase*>(&cl)}) {
      EXPECT_EQ(r->ErrorCode, "E;000015");
      EXPECT_EQ(r->SystemCodePage, c.systemCodePage);
      EXPECT_EQ(r->UICodePage, c.systemCodePage);
      EXPECT_EQ(r->DBCodePage, "936");
      EXPECT_EQ(r->UIConvertMode, c.convertMode);
      EXPECT_EQ(r->ProfileType, "0");
      EXPECT_EQ(r->ProfileUser, "Default");
      EXPECT_EQ(r->IniFileName, "");
      EXPECT_TRUE(r->WorkDLLPaths.empty());
    }
    EXPECT_TRUE(s.DBSettings.IsEmpty());
    EXPECT_TRUE(cl.ServerList.IsEmpty());
    EXPECT_FALSE(s.ReadSettings());
  }
}

TEST_F(MarovanIni, EmptyFolderValueStopsWithoutErrorCode) {
  WriteRegistry("\"ServerPath\"=\"\"\n\"ProfileType\"=\"0\"\n");
  TMarovanIniS s;
  TMarovanIniC c;
  EXPECT_EQ(s.ErrorCode, "");
  EXPECT_EQ(c.ErrorCode, "");
  EXPECT_EQ(s.ServerPath, "");
  EXPECT_EQ(s.IniFileName, "");
  EXPECT_TRUE(s.DBSettings.IsEmpty());
  EXPECT_TRUE(c.ServerList.IsEmpty());
  EXPECT_FALSE(s.ReadSettings());
  EXPECT_FALSE(c.ReadSettings());
}

TEST_F(MarovanIni, ServerDefaultsWithEveryKeyAbsent) {
  TMarovanIniS s;
  EXPECT_TRUE(s.ReadSettings());
  EXPECT_EQ(s.ErrorCode, "");
  EXPECT_EQ(s.ServerPath, server);
  EXPECT_EQ(s.ProfilePath, server);
  EXPECT_EQ(s.IniFileName, server + "MarovanS.ini");
  EXPECT_EQ(s.ProfileType, "");  // the registry has no "ProfileType"
  const Variant expected[4][8] = {
      {"Varive", "sa", "", "MSSQL", "", "", 300, 3000},
      {"ZiruriDiva", "sa", "", "PARADOX", "", "PostgreSQL", 300, 3000},
      {"", 211, 1024, "Chinese_Taiwan_Stroke_BIN", Variant(), Variant(), Variant(), Variant()},
      {"ZODEZIV", "sa", "", Variant(), Variant(), Variant(), Variant(), Variant()},
  };
  ASSERT_EQ(s.DBSettings.DimCount(), 2);
  ASSERT_EQ(s.DBSettings.HighBound(1), 3);
  ASSERT_EQ(s.DBSettings.HighBound(2), 7);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) {
      const Variant& cell = s.DBSettings.At(r, c);
      EXPECT_EQ(cell.type(), expected[r][c].type()) << r << "," << c;
      EXPECT_EQ(cell.AsText(), expected[r][c].AsText()) << r << "," << c;
    }
  EXPECT_EQ(s.DBKind, 0);
  EXPECT_FALSE(s.SupportCallBack);
  EXPECT_EQ(s.DBCodePage, "936");
  EXPECT_EQ(s.WorkDLLPaths, std::vector<std::string>{server + "S_PKG/"});
#if QBRL07_EDITION != 70
  EXPECT_EQ(s.SystemControlAddress, "");
  EXPECT_EQ(s.OtherSystemControlAddress, "");
#endif
}

TEST_F(MarovanIni, ClientDefaultsWithEveryKeyAbsent) {
  fake.acp = 950;
  TMarovanIniC c;
  EXPECT_EQ(c.ErrorCode, "");
  EXPECT_EQ(c.ClientPath, client);
  EXPECT_EQ(c.IniFileName, client + "MarovanC.ini");
  EXPECT_EQ(c.LangType, "ENG");
  EXPECT_EQ(c.Version, "");
  EXPECT_EQ(c.CreateGifBeforeSendEF, "Y");
  EXPECT_EQ(c.UICodePage, "950");
  EXPECT_EQ(c.DBCodePage, "936");
  EXPECT_EQ(c.UIConvertMode, 2);
  ASSERT_EQ(c.ServerList.Count(2), 1);
  EXPECT_EQ(c.ServerList.At(0, 0).AsText(), "127.0.0.1");
  EXPECT_EQ(c.ServerList.At(1, 0).AsInt(), 211);
  EXPECT_EQ(c.WorkDLLPaths, std::vector<std::string>{client + "C_PKG/"});
#if QBRL07_EDITION != 70
  EXPECT_EQ(c.AutoCheckNewMsg, "1");
  EXPECT_EQ(c.CheckInterval, "1");
  EXPECT_EQ(c.PopupMsg, "1");
  EXPECT_EQ(c.LoginCheck, "0");
#endif
}

TEST_F(MarovanIni, ServerReadsEveryKey) {
  WriteText(server + "MarovanS.ini",
            "[ProductVersion]\nVersion=9.0.1\n"
            "[CodePage]\nUICodePage=950\nDBCodePage=950\n"
            "[DBE Setting]\nMainAlias=M\nMainUserName=u1\nXXXXXX=" + EncodeSQLSa("s3cret") +
            "\nMainDBType=MSSQL\nMainDBName=SYS\nMainServerName=sqlite:/srv/data\n"
            "MainConnectionTimeOut=15\nMainCommandTimeOut=abc\n"
            "TempAlias=T\nTempUserName=u2\nTempPassword=" + EncodeSQLSa("") +
            "\nTempDBType=PG\nTempDBName=rep\nTempDriverName=sqlite:/srv/rep.db\nTempConnectionTimeOut=16\n"
            "TempCommandTimeOut=17\nDataBaseCodeOrder=C\nEctAlias=E\nEctUserName=u3\nEctPassword=plain\n"
            "SystemControlAddress=ctl\n"
            "[DBPasswordCtrl]\nComputerName=  box  \nServerPort=212\nClientSocketPort=x\nSupportCallBack=yes\n");
  TMarovanIniS s;
  const Variant expected[4][4] = {{"M", "u1", "s3cret", "MSSQL"},
                                  {"T", "u2", "", "PG"},
                                  {"box", 212, 1024, "C"},
                                  {"E", "u3", "plain", Variant()}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(s.DBSettings.At(r, c).AsText(), expected[r][c].AsText()) << r << "," << c;
  EXPECT_EQ(s.DBSettings.At(0, 5).AsText(), "sqlite:/srv/data");
  EXPECT_EQ(s.DBSettings.At(0, 6).AsInt(), 15);
  EXPECT_EQ(s.DBSettings.At(0, 7).AsInt(), 3000);  // not an integer
  EXPECT_EQ(s.DBSettings.At(1, 5).AsText(), "sqlite:/srv/rep.db");
  EXPECT_EQ(s.DBSettings.At(1, 7).AsInt(), 17);
  EXPECT_EQ(s.Version, "9.0.1");
  EXPECT_EQ(s.UIConvertMode, 2);
  EXPECT_TRUE(s.SupportCallBack);
#if QBRL07_EDITION != 70
  EXPECT_EQ(s.SystemControlAddress, "ctl");
  EXPECT_EQ(s.OtherSystemControlAddress, "sqlite:/srv/data");
#endif
}

#if QBRL07_EDITION != 70
TEST_F(MarovanIni, BlankControlAddressTakesTheMainServerName) {
  WriteText(server + "MarovanS.ini", "[DBE Setting]\nMainServerName=srv1\nSystemControlAddress=   \n");
  TMarovanIniS s;
  EXPECT_EQ(s.SystemControlAddress, "srv1");
  EXPECT_EQ(s.OtherSystemControlAddress, "srv1");
}
#endif

TEST_F(MarovanIni, CodePagesAndConversionMode) {
  struct Case {
    int acp;
    const char* uiKey;  // nullptr: no "UICodePage" key
    const char* ui;
    const char* system;
    int mode;
  } cases[] = {
      {437, nullptr, "437", "437", 0}, {1252, nullptr, "437", "437", 0}, {950, "936", "936", "950", 4},
      {936, "950", "950", "936", 2},   {437, "950", "950", "437", 2},    {950, nullptr, "950", "950", 2},
      {936, "936", "936", "936", 0},   {936, "437", "437", "936", 0},
  };
  for (const Case& c : cases) {
    fake.acp = c.acp;
    WriteText(client + "MarovanC.ini", c.uiKey ? std::string("[codepage]\nuicodepage=") + c.uiKey + "\n" : "");
    TMarovanIniC r;
    EXPECT_EQ(r.UICodePage, c.ui) << c.acp;
    EXPECT_EQ(r.SystemCodePage, c.system) << c.acp;
    EXPECT_EQ(r.UIConvertMode, c.mode) << c.acp << " " << (c.uiKey ? c.uiKey : "-");
  }
}

TEST_F(MarovanIni, ProfileFolderPerUserWithFallback) {
  struct Case {
    const char* profileType;  // nullptr: value absent
    const char* user;
    bool userFileExists;
    std::string profilePath;  // relative to the server folder
    const char* profileUser;
  } cases[] = {
      {nullptr, "alice", true, "", "Default"},
      {"0", "alice", true, "", "Default"},
      {"", "alice", true, "", "Default"},
      {"1", "alice", true, "Profile/alice/", "alice"},
      {"2", "alice", false, "", "alice"},
      {"1", "a234567890123456789012345678901", true, "Profile/a234567890123456789012345678901/",
       "a234567890123456789012345678901"},
      {"1", "a2345678901234567890123456789012", false, "", ""},  // 32 characters: the name reads as empty
  };
  for (const Case& c : cases) {
    std::string values = "\"ServerPath\"=\"" + server + "\"\n";
    if (c.profileType) values += std::string("\"ProfileType\"=\"") + c.profileType + "\"\n";
    WriteRegistry(values);
    fake.user = c.user;
    std::filesystem::remove_all(server + "Profile");
    WriteText(server + "MarovanS.ini", "[DBE Setting]\nMainDBName=shared\n");
    if (c.userFileExists) WriteText(server + "Profile/" + c.user + "/MarovanS.ini", "[DBE Setting]\nMainDBName=mine\n");
    TMarovanIniS s;
    EXPECT_EQ(s.ProfilePath, server + c.profilePath) << c.user;
    EXPECT_EQ(s.IniFileName, server + c.profilePath + "MarovanS.ini");
    EXPECT_EQ(s.ProfileUser, c.profileUser);
    EXPECT_EQ(s.DBSettings.At(0, 4).AsText(), c.profilePath.empty() ? "shared" : "mine");
  }
}

TEST_F(MarovanIni, ServerAddressList) {
  struct Case {
    const char* line;  // the "ComputerName" line of [Server Information]
    std::vector<std::string> addresses;  // empty: E;000016
  } cases[] = {
      {"ComputerName=10.0.0.1;10.0.0.2;", {"10.0.0.1", "10.0.0.2"}},
      {"ComputerName=10.0.0.1;;10.0.0.2", {"10.0.0.1", "", "10.0.0.2"}},
      {"ComputerName= a ; b ", {"a ", " b"}},
      {"ComputerName=host", {"host"}},
      {"ComputerName=;;", {"", ""}},
      {"ComputerName=;", {}},
      {"ComputerName=", {}},
      {"ComputerName=   ", {}},
  };
  for (const Case& c : cases) {
    WriteText(client + "MarovanC.ini",
              std::string("[Server Information]\n") + c.line + "\nServerPort=4000\n[WorkDLLPath]\nA=pkg\n");
    TMarovanIniC r;
    if (c.addresses.empty()) {
      EXPECT_EQ(r.ErrorCode, "E;000016") << c.line;
      EXPECT_TRUE(r.ServerList.IsEmpty());
      EXPECT_EQ(r.WorkDLLPaths, std::vector<std::string>{"A=pkg"});  // left raw
      EXPECT_FALSE(r.ReadSettings());
      continue;
    }
    EXPECT_EQ(r.ErrorCode, "") << c.line;
    ASSERT_EQ(r.ServerList.Count(2), static_cast<int>(c.addresses.size())) << c.line;
    for (int i = 0; i < static_cast<int>(c.addresses.size()); ++i) {
      EXPECT_EQ(r.ServerList.At(0, i).AsText(), c.addresses[i]) << c.line;
      EXPECT_EQ(r.ServerList.At(1, i).type(), Variant::Type::Integer);
      EXPECT_EQ(r.ServerList.At(1, i).AsInt(), 4000);
    }
    EXPECT_EQ(r.WorkDLLPaths, std::vector<std::string>{client + "pkg/"});
  }
}

TEST_F(MarovanIni, DatabaseKind) {
  struct Case {
    const char* type;
    int kind;
  } cases[] = {{"MSSQL", 0}, {"ORACLE", 1}, {"oracle", 1}, {"Oracle9", 0}, {"DB2", 2},
               {"db2", 2},   {"Sybase", 0}, {"", 0}};
  for (const Case& c : cases) {
    WriteText(server + "MarovanS.ini", std::string("[DBE Setting]\nMainDBType=") + c.type + "\n");
    EXPECT_EQ(TMarovanIniS().DBKind, c.kind) << c.type;
  }
}

TEST_F(MarovanIni, WorkLibraryFolders) {
  WriteText(server + "MarovanS.ini",
            "[WorkDLLPath]\nA=Pkg\nB=\\Pkg\nC=C:\\Tools\nD=\nE=/opt/lib\nF=sub\\dir\\\nA=Other\na=More\nG=x/\n");
  TMarovanIniS s;
  const std::vector<std::string> expected = {
      server + "Pkg/", server + "Pkg/",     "C:/Tools/",      server, "/opt/lib/", server + "sub/dir/",
      server + "Pkg/", server + "Pkg/",  // a repeated name takes the first line's folder
      server + "x/"};
  EXPECT_EQ(s.WorkDLLPaths, expected);
}

TEST_F(MarovanIni, NetworkWorkLibraryFolderKeepsItsPrefix) {
  WriteText(server + "MarovanS.ini", "[WorkDLLPath]\nN=\\\\srv1\\share\\x\nM=//srv2/pkg\nQ=\"\\\\srv3\\s\"\n");
  TMarovanIniS s;
  EXPECT_EQ(s.WorkDLLPaths, (std::vector<std::string>{"//srv1/share/x/", "//srv2/pkg/", "//srv3/s/"}));
}

// Values in one pair of quotes are read without them, as the Windows profile reader does.
TEST_F(MarovanIni, QuotedValuesLoseTheirQuotes) {
  WriteText(server + "MarovanS.ini",
            "[DBE Setting]\nMainServerName=\"srv\"\nMainDBName='QZNSYS'\nMainUserName=\"sa\"\n"
            "MainConnectionTimeOut=\"15\"\nTempDriverName=\"My DSN\"\n");
  TMarovanIniS s;
  EXPECT_EQ(s.DBSettings.At(0, 5).AsText(), "srv");
  EXPECT_EQ(s.DBSettings.At(0, 4).AsText(), "QZNSYS");
  EXPECT_EQ(s.DBSettings.At(0, 6).AsInt(), 15);
  EXPECT_EQ(s.DBSettings.At(1, 5).AsText(), "My DSN");
  const std::string main = BuildMainConnectionString(s);
  EXPECT_NE(main.find(";User ID=sa;Initial Catalog=QZNSYS;Data Source=srv;"), std::string::npos) << main;
  EXPECT_NE(main.find("Connect Timeout=15;"), std::string::npos) << main;
  EXPECT_NE(BuildTempConnectionString(s).find(";Data Source=My DSN;"), std::string::npos);
}

// A file the Windows tools wrote in the system code page, without byte-order mark.
TEST_F(MarovanIni, FileInTheSystemCodePage) {
  for (int acp : {936, 950}) {
    fake.acp = acp;
    WriteText(server + "MarovanS.ini", qbrl::platform::Utf8ToCodePage(
                                           "[DBE Setting]\r\nMainAlias=中文\r\nEctUserName=人員\r\n", acp));
    TMarovanIniS s;
    EXPECT_EQ(s.DBSettings.At(0, 0).AsText(), "中文") << acp;
    EXPECT_EQ(s.DBSettings.At(3, 1).AsText(), "人員") << acp;
  }
}

TEST(ResolvePath, Cases) {
  struct Case {
    const char* folder;
    const char* base;
    const char* expected;
  } cases[] = {
      {"Pkg\\", "/opt/qzn/", "/opt/qzn/Pkg/"},
      {"\\Pkg\\", "/opt/qzn/", "/opt/qzn/Pkg/"},
      {"\\", "/opt/qzn/", "/opt/qzn/"},
      {"", "/opt/qzn/", "/opt/qzn/"},
      {"/usr/lib/qzn", "/opt/qzn/", "/usr/lib/qzn"},
      {"C:\\Tools\\", "/opt/qzn/", "C:/Tools/"},
      {"d:rel", "/opt/qzn/", "d:rel"},
      {"\\\\server\\share\\x", "/opt/qzn/", "//server/share/x"},  // network form kept
      {"a\\b", "C:\\Qzn\\", "C:/Qzn/a/b"},
      {"sub", "/opt/qzn", "/opt/qznsub"},  // the base is taken as given
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.folder, c.base), c.expected) << c.folder;
}

TEST_F(MarovanIni, ComputerName) {
  EXPECT_EQ(ReadComputerName(), "fakehost");  // no such value in the registry file
  std::ofstream(fake.registryFile, std::ios::app)
      << "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName]\n"
         "\"ComputerName\"=\"QZN-SRV01\"\n";
  std::filesystem::last_write_time(fake.registryFile,
                                   std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(ReadComputerName(), "QZN-SRV01");
}

TEST(FlagText, Cases) {
  for (const char* t : {"1", "Y", "y", "YES", "Yes", "TRUE", "true"}) EXPECT_TRUE(FlagText(t)) << t;
  for (const char* t : {"", "0", "2", "N", "no", "T", "on", " 1"}) EXPECT_FALSE(FlagText(t)) << t;
}

}  // namespace
