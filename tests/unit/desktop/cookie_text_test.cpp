/*
 * Checks how saved cookies in tab-separated text become TextCookie values. Text goes in whole
 * through parse_cookie_text, in pieces through CookieTextReader, or from disk through
 * read_cookie_text_file, and the whole-text result serves as the yardstick for the other two. Each
 * parse gets the same fixed time, so expiry does not depend on the machine's clock. The file tests
 * work in a temporary directory made afresh for each test and also cover size limits and paths
 * that must be refused.
 */
#include "desktop/cookie_text.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace talvo::desktop {
namespace {

// The clock handed to each parse. A cookie must expire strictly later than this: the rows below
// drop one expiring at exactly 1800000000 and keep those at 4102444800.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t k2100 = 4'102'444'800;

// Binary mode hands the parser the bytes as stored. A file that cannot be opened gives an empty
// string, not an error.
std::string read_fixture() {
  std::ifstream in(std::string(TALVO_TEST_DATA_DIR) + "/cookie_text/cookies", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The expiry comes last here so that it can default, but it is the fifth member of TextCookie;
// keep the initializer in the struct's order.
TextCookie cookie(std::string domain, std::string path, std::string name, std::string value, bool secure,
                  bool http_only, CookieSameSite same_site, std::int64_t expires = k2100) {
  return TextCookie{std::move(domain), std::move(path), std::move(name), std::move(value), expires, secure, http_only, same_site};
}

// The file as the program wrote it before cookies moved to the engine's database.
TEST(CookieText, TheFileTheProgramWroteReadsBackWhole) {
  const std::vector<TextCookie> expected = {
      cookie("127.0.0.1", "/", "draft", "a%20b", false, false, CookieSameSite::None),
      cookie("127.0.0.1", "/", "login", "ZmFrZS1sb2dpbi10b2tlbg", true, true, CookieSameSite::Strict),
      cookie("127.0.0.1", "/", "theme", "dark", false, false, CookieSameSite::Lax),
      cookie("127.0.0.1", "/", "tracker", "t1", true, false, CookieSameSite::None),
      cookie("127.0.0.1", "/account", "step", "2", false, false, CookieSameSite::None),
      cookie(".wallet.localhost", "/", "wide", "everywhere", false, false, CookieSameSite::None),
      cookie("app.wallet.localhost", "/", "hostonly", "1", true, true, CookieSameSite::Lax),
  };
  // Comparing vectors checks the order too, so the cookies must come out as listed above.
  const auto cookies = parse_cookie_text(read_fixture(), kNow);
  EXPECT_EQ(cookies, expected);
  // The leading dot decides: ".wallet.localhost" covers subdomains, while "app.wallet.localhost"
  // belongs to that host alone.
  EXPECT_FALSE(cookies[5].host_only());
  EXPECT_TRUE(cookies[6].host_only());
}

TEST(CookieText, ALineThatIsNotACookieCostsOnlyItself) {
  const std::string good = "a.example\tFALSE\t/\tFALSE\t4102444800\tkept\tv\tLax";
  // Each row breaks one rule. The subdomains flag has to agree with the domain's leading dot, so
  // TRUE without a dot and FALSE with one are both rejected.
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"# a comment", "comment"},
      {"", "blank"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tname", "six fields"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv\tLax\textra", "nine fields"},
      {"a.example\tYES\t/\tFALSE\t4102444800\tn\tv", "subdomains flag"},
      {"a.example\tFALSE\t/\tyes\t4102444800\tn\tv", "secure flag"},
      {"a.example\tTRUE\t/\tFALSE\t4102444800\tn\tv", "flag says domain, no dot"},
      {".a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv", "dot, flag says host"},
      {"a.example\tFALSE\t/\tFALSE\t41024x\tn\tv", "expiry"},
      {"a.example\tFALSE\t/\tFALSE\t\tn\tv", "empty expiry"},
      {"a.example\tFALSE\t/\tFALSE\t4102444800\tn\tv\tsometimes", "SameSite"},
      {"\tFALSE\t/\tFALSE\t4102444800\tn\tv", "no domain"},
      {"a.example\tFALSE\t/\tFALSE\t1700000000\tn\tv", "expired"},
      {"a.example\tFALSE\t/\tFALSE\t1800000000\tn\tv", "expires now"},
  };
  for (const auto& c : cases) {
    // The bad line sits between two copies of the good one, so a parser that stopped at it would
    // return one cookie. Expecting two also shows that duplicates are not merged.
    const auto cookies = parse_cookie_text(good + "\n" + c.line + "\n" + good + "\n", kNow);
    ASSERT_EQ(cookies.size(), 2u) << c.why;
    EXPECT_EQ(cookies[0].name, "kept") << c.why;
  }
}

TEST(CookieText, OlderLinesAndLineEndings) {
  // Without the SameSite field (older engines), CRLF endings, no final newline, a nameless
  // cookie and a value with spaces all read.
  const auto cookies = parse_cookie_text(
      "a.example\tFALSE\t/\tFALSE\t4102444800\told\tv\r\n"
      "#HttpOnly_.a.example\tTRUE\t/p\tTRUE\t4102444800\t\tnameless value",
      kNow);
  ASSERT_EQ(cookies.size(), 2u);
  // The carriage return does not end up in the value, and a missing SameSite field reads as None.
  EXPECT_EQ(cookies[0], cookie("a.example", "/", "old", "v", false, false, CookieSameSite::None));
  // "#HttpOnly_" is a prefix that sets http_only, not the start of a comment. Only tabs separate
  // fields, so the empty name stays empty and the value keeps its space.
  EXPECT_EQ(cookies[1], cookie(".a.example", "/p", "", "nameless value", true, true, CookieSameSite::None));
}


// A valid seven-field line without its newline. The number in the name tells which lines were
// kept; with one digit the line is 39 bytes long, which the limit cases below count on.
std::string cookie_line(int i) {
  return "a.example\tFALSE\t/\tFALSE\t4102444800\tc" + std::to_string(i) + "\tv";
}

// Piece by piece, a line split anywhere, reads as the whole text does.
TEST(CookieText, PiecesReadAsTheWhole) {
  const std::string text = read_fixture();
  const auto whole = parse_cookie_text(text, kNow);
  // Step 1 puts a break between any two bytes, and 7 lets breaks fall at shifting places within
  // lines. The last substr is clamped to what is left of the text.
  for (size_t step : {1u, 7u, 4096u}) {
    CookieTextReader reader(kNow);
    for (size_t at = 0; at < text.size(); at += step) ASSERT_TRUE(reader.feed(std::string_view(text).substr(at, step)));
    reader.finish();
    EXPECT_EQ(reader.cookies(), whole) << step;
    EXPECT_FALSE(reader.cut_short());
  }
}

TEST(CookieText, TheReaderStopsAtItsLimits) {
  // At most 200 bytes, 4 lines and 120 bytes a line. Four lines with newlines take 160 bytes, and
  // a fifth makes 199, so there the line limit acts, not the byte limit. A padded line takes 90
  // bytes with its newline: two make 180, and the third crosses 200 and is dropped.
  const CookieTextLimits limits{200, 4, 120};
  const std::string padded = std::string(50, 'p');
  std::string four;
  for (int i = 0; i < 4; ++i) four += cookie_line(i) + "\n";
  const struct {
    std::string text;
    size_t cookies;
    bool cut_short;
    const char* why;
  } cases[] = {
      {four, 4, false, "as many lines as allowed"},
      {four + cookie_line(4), 4, true, "one line more"},
      {four + "\n", 4, true, "one blank line more"},
      {cookie_line(0) + "\n" + std::string(150, 'x') + "\n", 1, false, "an overlong line costs itself"},
      {cookie_line(0) + "\n" + std::string(300, 'x'), 1, true, "more bytes than allowed, in one line"},
      {cookie_line(0) + padded + "\n" + cookie_line(1) + padded + "\n" + cookie_line(2) + padded + "\n", 2, true,
       "the line at the byte limit is dropped"},
  };
  for (const auto& c : cases) {
    CookieTextReader reader(kNow, limits);
    // feed returns false once a limit has cut the text short. An overlong line within the byte
    // limit is merely skipped, so feed still returns true for it.
    const bool more = reader.feed(c.text);
    reader.finish();
    EXPECT_EQ(reader.cookies().size(), c.cookies) << c.why;
    EXPECT_EQ(reader.cut_short(), c.cut_short) << c.why;
    EXPECT_EQ(more, !c.cut_short) << c.why;
  }
}

class CookieTextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char tmpl[] = "/tmp/talvo-cookies-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return (dir_ / "cookies").string(); }
  // A gigabyte that takes no room: reading it whole would take that much memory.
  std::filesystem::path sparse_gigabyte() const {
    const auto big = dir_ / "big";
    // resize_file needs an existing file, so an empty one is created first; growing it then writes
    // no data.
    std::ofstream(big).close();
    std::filesystem::resize_file(big, 1ull << 30);
    return big;
  }

  std::filesystem::path dir_;
};

TEST_F(CookieTextFileTest, ReadsTheUsersFileUpToTheLimits) {
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read.
  std::ofstream(path()) << read_fixture();
  auto file = read_cookie_text_file(path(), kNow);
  EXPECT_EQ(file.fault, FileFault::None);
  EXPECT_EQ(file.cookies, parse_cookie_text(read_fixture(), kNow));
  EXPECT_FALSE(file.cut_short);

  {
    // The block closes the stream, and so flushes it, before the read below.
    std::ofstream out(path());
    for (int i = 0; i < 100000; ++i) out << cookie_line(i) << "\n";
  }
  file = read_cookie_text_file(path(), kNow);
  EXPECT_TRUE(file.cut_short);
  ASSERT_EQ(file.cookies.size(), CookieTextLimits{}.max_lines);
  // Names start at c0, so the last line kept carries max_lines - 1.
  EXPECT_EQ(file.cookies.back().name, "c" + std::to_string(CookieTextLimits{}.max_lines - 1));

  std::filesystem::remove(path());
  // The file is all zero bytes without a newline, so reading stops at a limit before a single
  // cookie is complete.
  std::filesystem::rename(sparse_gigabyte(), path());
  file = read_cookie_text_file(path(), kNow);
  EXPECT_TRUE(file.cut_short);
  EXPECT_TRUE(file.cookies.empty());

  std::filesystem::remove(path());
  file = read_cookie_text_file(path(), kNow);
  EXPECT_TRUE(file.missing);
}

TEST_F(CookieTextFileTest, AnythingButTheUsersRegularFileIsNotRead) {
  // The target is a readable regular file, so the refusal can only come from the link itself.
  std::filesystem::create_symlink(sparse_gigabyte(), path());
  EXPECT_EQ(read_cookie_text_file(path(), kNow).fault, FileFault::SymbolicLink);
  std::filesystem::remove(path());
  ASSERT_EQ(mkfifo(path().c_str(), 0600), 0);  // a pipe nobody writes to would never end
  EXPECT_EQ(read_cookie_text_file(path(), kNow).fault, FileFault::NotRegular);
  std::filesystem::remove(path());
  std::filesystem::create_directory(path());
  EXPECT_EQ(read_cookie_text_file(path(), kNow).fault, FileFault::Directory);
  // Giving a file to another owner needs root, so this step is left out for other users.
  if (geteuid() == 0) {
    std::filesystem::remove(path());
    std::ofstream(path()) << read_fixture();
    ASSERT_EQ(chown(path().c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_cookie_text_file(path(), kNow).fault, FileFault::OtherOwner);
  }
}

}  // namespace
}  // namespace talvo::desktop
