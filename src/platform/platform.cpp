// The default platform: POSIX calls and the registry stand-in file.
#include "platform/platform.h"

#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/text.h"
#include "platform/registry.h"

namespace qbrl::platform {

namespace {

// A local static is built on first use, so Current() also works while other global objects are
// still being constructed.
Platform& DefaultPlatform() {
  static Platform p;
  return p;
}

// Null means the default platform is in use. The pointer does not own its target, which must
// outlive its installation.
Platform* g_current = nullptr;

}  // namespace

Platform& Platform::Current() { return g_current ? *g_current : DefaultPlatform(); }

// Hands back the raw previous pointer, null included, so installing that result again restores the
// default platform. Nested installations must therefore be undone in reverse order.
Platform* Platform::Install(Platform* p) {
  Platform* prev = g_current;
  g_current = p;
  return prev;
}

bool Platform::RegistryKeyExists(const std::string& key) { return RegistryFileKeyExists(RegistryFilePath(), key); }

std::optional<std::string> Platform::RegistryReadString(const std::string& key, const std::string& name) {
  return RegistryFileReadString(RegistryFilePath(), key, name);
}

bool Platform::FileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts as a file.
  return ::stat(NormalizePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Platform::DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(NormalizePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Platform::ForceDirectories(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(NormalizePath(path), ec);
  // The error code is not consulted; this check decides. A folder that was already there is a
  // success, a plain file of that name a failure.
  return DirectoryExists(path);
}

bool Platform::CreateNewDirectory(const std::string& path) {
  const std::filesystem::path p(NormalizePath(path));
  std::error_code ec;
  // An error here needs no handling of its own, because mkdir then fails for want of the parent.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  // mkdir tests and creates in one atomic step and fails on an existing name. A separate existence
  // check would let two callers both believe they made the folder.
  return ::mkdir(p.c_str(), 0777) == 0;
}

bool Platform::RemoveDirectory(const std::string& path) { return ::rmdir(NormalizePath(path).c_str()) == 0; }

void Platform::AppendToFile(const std::string& path, const std::string& text) {
  std::ofstream f(NormalizePath(path), std::ios::binary | std::ios::app);
  if (!f) throw InOutError("Cannot open file " + path + ": " + std::strerror(errno), errno);
  f << text;
  // Closing flushes buffered text, so a full disk may show up only now; the stream has to be
  // tested after this call.
  f.close();
  if (!f) throw InOutError("Cannot write file " + path, EIO);
}

std::string Platform::ReadFile(const std::string& path) {
  std::ifstream f(NormalizePath(path), std::ios::binary);
  // ENOENT stands in when errno is 0, so the exception carries a nonzero code.
  if (!f) throw InOutError("Cannot open file " + path + ": " + std::strerror(errno), errno ? errno : ENOENT);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void Platform::WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(NormalizePath(path), std::ios::binary | std::ios::trunc);
  if (!f) throw InOutError("Cannot create file " + path + ": " + std::strerror(errno), errno);
  f << text;
  f.close();
  if (!f) throw InOutError("Cannot write file " + path, EIO);
}

bool Platform::RemoveFile(const std::string& path) { return ::unlink(NormalizePath(path).c_str()) == 0; }

std::vector<std::string> Platform::ListFolder(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(NormalizePath(path), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  return names;
}

namespace {

// The start of process `pid` in clock ticks since boot (field 22 of /proc/PID/stat, after the
// command name in parentheses, which may itself hold blanks and parentheses); empty when
// the process does not exist.
std::string ProcessStart(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return std::string();
  const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::string();
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)
    if (i == 22) return field;
  return std::string();
}

}  // namespace

std::string Platform::ProcessIdentity() {
  const long pid = static_cast<long>(::getpid());
  return std::to_string(pid) + " " + ProcessStart(pid);
}

bool Platform::ProcessRuns(const std::string& identity) {
  std::istringstream in(identity);
  long pid = 0;
  std::string start;
  if (!(in >> pid >> start) || pid <= 0) return false;
  return ProcessStart(pid) == start;
}

std::string Platform::TempFolder() {
  // The first variable that is set and not empty wins, in this order.
  for (const char* var : {"TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      std::string s = NormalizePath(v);
      while (s.size() > 1 && s.back() == '/') s.pop_back();
      return s;
    }
  }
  return "/tmp";
}

std::string Platform::UserName() {
  struct passwd pw;
  struct passwd* result = nullptr;
  char buf[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested before
  // falling back to USER.
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &result) == 0 && result) return result->pw_name;
  const char* u = std::getenv("USER");
  return u ? u : "";
}

std::string Platform::ComputerName() {
  char buf[256] = {0};
  // One byte of the zeroed buffer is held back, so the name stays terminated even when it is cut
  // short.
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

int Platform::AnsiCodePage() {
  auto acp = RegistryReadString("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP");
  // A registry value takes precedence over the locale, and one outside the three supported pages
  // gives 437 without asking the locale.
  if (acp) {
    std::string t = *acp;
    if (t == "936" || t == "950" || t == "437") return std::atoi(t.c_str());
    return 437;
  }
  // The locale's character set: GBK/GB2312/GB18030 -> 936, BIG5 -> 950, anything else 437.
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale call may overwrite the string the pointer refers to.
  std::string saved = old ? old : "C";
  std::setlocale(LC_CTYPE, "");
  std::string cs = base::UpperCase(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, saved.c_str());
  if (cs.find("GB") == 0) return 936;
  if (cs.find("BIG5") == 0) return 950;
  return 437;
}

DateValue Platform::Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  DateValue d = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // The serial counts days, so the time of day is added as a fraction: 18:00 is 64800 / 86400 =
  // 0.75.
  d.serial += (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) / 86400.0;
  return d;
}

std::optional<std::string> Platform::GetEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string NormalizePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  // A network folder keeps its two leading separators.
  size_t i = 0;
  // Any run of two or more leading separators becomes "//". The loop below then starts at the
  // first other character, so its folding does not touch the prefix.
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    out = "//";
    while (i < path.size() && separator(path[i])) ++i;
  }
  for (; i < path.size(); ++i) {
    const char d = separator(path[i]) ? '/' : path[i];
    if (d == '/' && !out.empty() && out.back() == '/') continue;
    out += d;
  }
  return out;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string f = NormalizePath(folder);
  std::string n = NormalizePath(name);
  // With no folder the name keeps its leading separators. Otherwise they are dropped, so "/a" and
  // "/b" join to "/a/b".
  if (f.empty()) return n;
  while (!n.empty() && n.front() == '/') n.erase(0, 1);
  if (f.back() != '/') f += '/';
  return f + n;
}

}  // namespace qbrl::platform
