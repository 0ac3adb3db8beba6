# Debian packages the project builds, tests and runs with. ensure_packages installs the
# missing ones with apt-get (the scripts run as root on a fresh Debian 12 machine).
QBRL07_PACKAGES=(
  build-essential cmake pkg-config
  libsqlite3-dev libpq-dev postgresql
  unixodbc-dev odbc-postgresql tdsodbc
  libxml2-dev libopencc-dev nlohmann-json3-dev libsodium-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev googletest
)
# Only the tests need these: the browser that loads the HTML page, and a CJK font so that
# page shows its Chinese labels as glyphs.
QBRL07_TEST_PACKAGES=(chromium fonts-wqy-zenhei)
# Only scripts/fuzz needs these: clang with its libFuzzer and sanitizer runtimes.
QBRL07_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)

# ensure_packages [test|fuzz]: with "test" the test-only packages too, with "fuzz" the fuzzing ones.
ensure_packages() {
  local missing=()
  local p
  local wanted=("${QBRL07_PACKAGES[@]}")
  [ "${1:-}" = test ] && wanted+=("${QBRL07_TEST_PACKAGES[@]}")
  [ "${1:-}" = fuzz ] && wanted+=("${QBRL07_FUZZ_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}
