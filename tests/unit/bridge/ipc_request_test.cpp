/*
 * Checks how an HTTP-style request from a page becomes a command request or an immediate answer,
 * and how a command's result becomes a response. Headers are judged first and yield either a
 * response or a pending command; the body, gathered in a size-limited buffer, is then checked and
 * stored in that command. parse_ipc_request gives the outcome of both stages in one call. Most
 * tests start from one well-formed request and change a single thing, so a different outcome can
 * be put down to that change.
 */
#include "bridge/command/ipc_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "bridge/command/command_limits.hpp"

namespace talvo::bridge {
namespace {

// Works for either alternative of the body, text or bytes, because it needs nothing but begin and
// end.
std::string text_of(const IpcBody& b) {
  return std::visit([](const auto& content) { return std::string(content.begin(), content.end()); }, b);
}
access::Bytes bytes_of(std::string_view s) { return access::Bytes(s.begin(), s.end()); }

IpcHttpRequest good_request() {
  IpcHttpRequest r;
  r.method = "POST";
  r.path = "/plugin%3Awindow%7Cstart_dragging";
  r.headers = {{"Content-Type", "application/json"},
               {"Shell-Callback", "12"},
               {"Shell-Error", "13"},
               {"Shell-Invoke-Key", "k3y"},
               {"Origin", "https://wallet.talvo.app"}};
  r.body = bytes_of(R"({"value":2})");
  return r;
}

// Names are compared exactly here, case included, and every header of that name is removed before
// the new one is added. Passing nullopt leaves the header out, while an empty string leaves it
// present with an empty value; the parser answers these two differently.
void set_header(IpcHttpRequest& r, std::string_view name, std::optional<std::string> value) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
  if (value) r.headers.emplace_back(std::string(name), *value);
}

// A failed ASSERT leaves this helper but not the test that called it. The first header is looked
// up in two spellings, so the lookup has to ignore case. Shell-Response must be exposed or a page
// of another origin could not read it from its script.
void expect_cors(const IpcHttpResponse& r) {
  ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*r.header("access-control-allow-origin"), "*");
  ASSERT_NE(r.header("Access-Control-Expose-Headers"), nullptr);
  EXPECT_EQ(*r.header("Access-Control-Expose-Headers"), "Shell-Response");
}

TEST(IpcRequest, AWellFormedRequestBecomesACommandRequest) {
  auto out = parse_ipc_request(good_request());
  ASSERT_TRUE(std::holds_alternative<access::CommandRequest>(out));
  const auto& req = std::get<access::CommandRequest>(out);
  EXPECT_EQ(req.cmd, "plugin:window|start_dragging");
  EXPECT_EQ(req.callback, 12u);
  EXPECT_EQ(req.error, 13u);
  EXPECT_EQ(req.invoke_key, "k3y");
  // The page address is the Origin header parsed as a URL, which is why it gains a final slash
  // that the header lacks.
  EXPECT_EQ(req.page_url.href(), "https://wallet.talvo.app/");
  ASSERT_TRUE(std::holds_alternative<support::json::Value>(req.body));
  EXPECT_EQ(support::json::serialize(std::get<support::json::Value>(req.body)), R"({"value":2})");
  ASSERT_NE(req.header("shell-callback"), nullptr);
}

TEST(IpcRequest, MethodsOtherThanPostAreAnsweredAtOnce) {
  auto r = good_request();
  // A browser sends OPTIONS as its preflight before a cross-origin POST with custom headers, so it
  // needs a success with an empty body and leave to send those headers.
  r.method = "OPTIONS";
  auto options = std::get<IpcHttpResponse>(parse_ipc_request(r));
  EXPECT_EQ(options.status, 200);
  ASSERT_NE(options.header("Access-Control-Allow-Headers"), nullptr);
  EXPECT_EQ(*options.header("Access-Control-Allow-Headers"), "*");
  EXPECT_TRUE(text_of(options.body).empty());
  expect_cors(options);

  // The lowercase "post" is among the refused ones because method names are compared with case.
  for (const char* method : {"GET", "PUT", "post", ""}) {
    r.method = method;
    auto answer = std::get<IpcHttpResponse>(parse_ipc_request(r));
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(*answer.header("Content-Type"), "text/plain");
    EXPECT_EQ(text_of(answer.body), "only POST and OPTIONS are allowed");
    expect_cors(answer);
  }
}

TEST(IpcRequest, MalformedRequestsGetTheirTextWithStatus500) {
  struct Case {
    const char* what;
    void (*change)(IpcHttpRequest&);
    const char* text;
  } cases[] = {
      {"no web view", [](IpcHttpRequest& r) { r.webview_found = false; }, "failed to acquire webview reference"},
      {"content type not a media type", [](IpcHttpRequest& r) { set_header(r, "Content-Type", "json"); },
       "unknown content type"},
      {"empty content type", [](IpcHttpRequest& r) { set_header(r, "Content-Type", ""); }, "unknown content type"},
      {"no invoke key", [](IpcHttpRequest& r) { set_header(r, "Shell-Invoke-Key", std::nullopt); },
       "missing Shell-Invoke-Key header"},
      {"invoke key not ASCII", [](IpcHttpRequest& r) { set_header(r, "Shell-Invoke-Key", "k\xC3\xA9y"); },
       "Shell-Invoke-Key header value must be a string"},
      {"no origin", [](IpcHttpRequest& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
      {"origin with a control byte", [](IpcHttpRequest& r) { set_header(r, "Origin", "https://a\x01"); },
       "Origin header value must be a string"},
      {"origin not a URL", [](IpcHttpRequest& r) { set_header(r, "Origin", "null"); },
       "Origin header is not a valid URL"},
      {"relative origin", [](IpcHttpRequest& r) { set_header(r, "Origin", "/wallet"); },
       "Origin header is not a valid URL"},
      {"no callback", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", std::nullopt); },
       "missing Shell-Callback header"},
      {"callback not ASCII", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "1\xFF"); },
       "Shell-Callback header value must be a string"},
      {"negative callback", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "-1"); },
       "Shell-Callback header value must be a numeric string"},
      {"callback with a space", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", " 12"); },
       "Shell-Callback header value must be a numeric string"},
      {"callback past 32 bits", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "4294967296"); },
       "Shell-Callback header value must be a numeric string"},
      {"callback a bare plus", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "+"); },
       "Shell-Callback header value must be a numeric string"},
      {"callback empty", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", ""); },
       "Shell-Callback header value must be a numeric string"},
      {"no error id", [](IpcHttpRequest& r) { set_header(r, "Shell-Error", std::nullopt); },
       "missing Shell-Error header"},
      {"error id hex", [](IpcHttpRequest& r) { set_header(r, "Shell-Error", "0x10"); },
       "Shell-Error header value must be a numeric string"},
      {"JSON body broken", [](IpcHttpRequest& r) { r.body = bytes_of("{\"a\":\n  tru}"); },
       "expected value at line 2 column 3"},
      {"JSON body empty", [](IpcHttpRequest& r) { r.body.clear(); },
       "unexpected end of input while parsing a value at line 1 column 1"},
      {"other media type", [](IpcHttpRequest& r) { set_header(r, "Content-Type", "Text/Plain;Charset=UTF-8"); },
       "content type text/plain;charset=UTF-8 is not implemented"},
  };
  for (const auto& c : cases) {
    auto r = good_request();
    c.change(r);
    auto out = parse_ipc_request(r);
    ASSERT_TRUE(std::holds_alternative<IpcHttpResponse>(out)) << c.what;
    const auto& answer = std::get<IpcHttpResponse>(out);
    EXPECT_EQ(answer.status, 500) << c.what;
    EXPECT_EQ(*answer.header("Content-Type"), "text/plain") << c.what;
    EXPECT_EQ(text_of(answer.body), c.text) << c.what;
    // Without Shell-Response the page can tell a request that never became a command from a
    // command that ran into an error, which carries the value "error" and status 200.
    EXPECT_EQ(answer.header("Shell-Response"), nullptr) << c.what;
    expect_cors(answer);
  }
}

TEST(IpcRequest, ChecksRunInOrderSoTheFirstFaultIsReported) {
  auto r = good_request();
  // Three faults at once: the key is reported ahead of the origin and the callback, whatever order
  // they were introduced in. A missing web view then comes before all of them.
  set_header(r, "Origin", std::nullopt);
  set_header(r, "Shell-Callback", "-1");
  set_header(r, "Shell-Invoke-Key", std::nullopt);
  EXPECT_EQ(text_of(std::get<IpcHttpResponse>(parse_ipc_request(r)).body), "missing Shell-Invoke-Key header");
  r.webview_found = false;
  EXPECT_EQ(text_of(std::get<IpcHttpResponse>(parse_ipc_request(r)).body), "failed to acquire webview reference");
}

TEST(IpcRequest, AcceptedHeaderAndBodyForms) {
  // An id may have a leading plus as long as digits follow. The limit is on the value and not on
  // the digit count: fifteen digits that amount to 12 pass, and 4294967295, or 2^32 - 1, is the
  // largest accepted.
  struct Case {
    const char* what;
    void (*change)(IpcHttpRequest&);
    std::uint32_t callback;
  } cases[] = {
      {"plus sign", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "+12"); }, 12},
      {"largest id", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "4294967295"); }, 4294967295u},
      {"leading zeros", [](IpcHttpRequest& r) { set_header(r, "Shell-Callback", "000000000000012"); }, 12},
      {"header names in any case", [](IpcHttpRequest& r) {
         // The original has to be removed by its exact spelling first, or the request would carry
         // both 12 and 5 under names that differ only in case.
         set_header(r, "Shell-Callback", std::nullopt);
         r.headers.emplace_back("shell-callback", "5");
       }, 5},
      {"JSON with a charset", [](IpcHttpRequest& r) { set_header(r, "Content-Type", "application/json; charset=utf-8"); }, 12},
  };
  for (const auto& c : cases) {
    auto r = good_request();
    c.change(r);
    auto out = parse_ipc_request(r);
    ASSERT_TRUE(std::holds_alternative<access::CommandRequest>(out)) << c.what;
    EXPECT_EQ(std::get<access::CommandRequest>(out).callback, c.callback) << c.what;
  }
}

TEST(IpcRequest, RawBodiesAndUnreadableContentTypesStayBytes) {
  // A missing content type and one holding a control byte (0x7F) are both handled as raw bytes.
  // The last one begins like JSON, yet it is neither parsed as JSON nor answered as an unknown
  // type.
  for (std::optional<std::string> type : {std::optional<std::string>("application/octet-stream"),
                                          std::optional<std::string>(std::nullopt),
                                          std::optional<std::string>("application/json\x7F")}) {
    auto r = good_request();
    set_header(r, "Content-Type", type);
    // These bytes are neither valid UTF-8 nor JSON, so they could not come through unchanged if
    // the body were parsed or repaired on the way.
    r.body = {0x00, 0xFF, '{'};
    auto out = parse_ipc_request(r);
    ASSERT_TRUE(std::holds_alternative<access::CommandRequest>(out));
    const auto& body = std::get<access::CommandRequest>(out).body;
    ASSERT_TRUE(std::holds_alternative<access::Bytes>(body));
    EXPECT_EQ(std::get<access::Bytes>(body), (access::Bytes{0x00, 0xFF, '{'}));
  }
}

TEST(IpcRequest, CommandNamesArePercentDecodedAndRepaired) {
  // One leading slash is dropped and the rest decoded, so %2F becomes a slash inside the name. The
  // byte FF is not valid UTF-8 and turns into U+FFFD, written EF BF BD; that literal is split
  // because the b of "byte" would otherwise be read as another hex digit. A percent sign without
  // two digits stays as it is, and an empty name is still accepted at this stage.
  struct Case {
    const char* path;
    const char* cmd;
  } cases[] = {
      {"/version", "version"},
      {"/plugin%3Awebview%7Cset_webview_zoom", "plugin:webview|set_webview_zoom"},
      {"/a%2Fb%20c", "a/b c"},
      {"/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"/", ""},
      {"/50%", "50%"},
  };
  for (const auto& c : cases) {
    auto r = good_request();
    r.path = c.path;
    EXPECT_EQ(std::get<access::CommandRequest>(parse_ipc_request(r)).cmd, c.cmd) << c.path;
  }
}

// The header stage, as the scheme adapter runs it before a byte of the body is read: its
// faults are answered whatever key the request carries, which the command path compares only
// once the headers are sound.
TEST(IpcRequest, HeadersAreDecidedBeforeTheBody) {
  auto r = good_request();
  r.body.clear();  // the body is not looked at here
  auto pending = check_ipc_headers(r);
  ASSERT_TRUE(std::holds_alternative<IpcPendingBody>(pending));
  EXPECT_TRUE(std::get<IpcPendingBody>(pending).json);
  EXPECT_EQ(std::get<IpcPendingBody>(pending).request.callback, 12u);
  EXPECT_EQ(std::get<IpcPendingBody>(pending).request.invoke_key, "k3y");
  // The same request with another content type flips the json flag, which later decides whether
  // the body is parsed or kept as bytes.
  set_header(r, "Content-Type", "application/octet-stream");
  EXPECT_FALSE(std::get<IpcPendingBody>(check_ipc_headers(r)).json);

  set_header(r, "Shell-Invoke-Key", "not the key");
  struct Case {
    void (*change)(IpcHttpRequest&);
    int status;
    const char* text;
  } cases[] = {
      {[](IpcHttpRequest& x) { set_header(x, "Shell-Callback", std::nullopt); }, 500, "missing Shell-Callback header"},
      {[](IpcHttpRequest& x) { set_header(x, "Content-Type", "text/html"); }, 500,
       "content type text/html is not implemented"},
      {[](IpcHttpRequest& x) { x.method = "GET"; }, 405, "only POST and OPTIONS are allowed"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps the faults from piling up, while the wrong key set above
    // stays in all of them.
    auto bad = r;
    c.change(bad);
    auto out = check_ipc_headers(bad);
    ASSERT_TRUE(std::holds_alternative<IpcHttpResponse>(out)) << c.text;
    EXPECT_EQ(std::get<IpcHttpResponse>(out).status, c.status) << c.text;
    EXPECT_EQ(text_of(std::get<IpcHttpResponse>(out).body), c.text);
  }
}

TEST(IpcRequest, EachRequestIsJudgedByItsOwnOrigin) {
  // One origin after another, back again, and a broken one between two good ones: none may
  // take the page address of the one before.
  const char* origins[] = {"https://wallet.talvo.app", "https://evil.example:8443",
                           "https://wallet.talvo.app", "not a url", "https://wallet.talvo.app"};
  for (const char* origin : origins) {
    auto r = good_request();
    set_header(r, "Origin", origin);
    auto out = check_ipc_headers(r);
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    if (std::string_view(origin) == "not a url") {
      ASSERT_TRUE(std::holds_alternative<IpcHttpResponse>(out));
      EXPECT_EQ(text_of(std::get<IpcHttpResponse>(out).body), "Origin header is not a valid URL");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<IpcPendingBody>(out)) << origin;
    // The origin must come back exactly as sent, including the port 8443 of the second one.
    EXPECT_EQ(std::get<IpcPendingBody>(out).request.page_url.origin(), origin);
    // The pending command keeps every header of the request.
    EXPECT_EQ(std::get<IpcPendingBody>(out).request.headers, r.headers);
  }
}

TEST(IpcRequest, TheBodyIsParsedOnlyOnceRead) {
  auto r = good_request();
  auto pending = std::get<IpcPendingBody>(check_ipc_headers(r));
  // An empty result means success, and the parsed value is then found in the pending request
  // itself.
  EXPECT_FALSE(take_ipc_body(pending, bytes_of(R"({"value":2})")));
  EXPECT_EQ(support::json::serialize(std::get<support::json::Value>(pending.request.body)), R"({"value":2})");
  // The text has three characters, so the end is noticed at column 4. The same pending object is
  // used again, which shows that a body taken earlier does not affect the next verdict.
  auto broken = take_ipc_body(pending, bytes_of("[1,"));
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 500);
  EXPECT_EQ(text_of(broken->body), "unexpected end of input while parsing a value at line 1 column 4");
  pending.json = false;
  EXPECT_FALSE(take_ipc_body(pending, {0, 1}));
  EXPECT_EQ(std::get<access::Bytes>(pending.request.body), (access::Bytes{0, 1}));
}

TEST(IpcRequest, ABodyIsCheckedWithTheAnswerItWouldGetBuilt) {
  IpcPendingBody pending;
  pending.json = true;
  // One text for each way to fail: an array cut short, nothing at all, a bad literal on the second
  // line, an unknown escape, text after a complete value, and a byte that is not UTF-8. The check
  // and the building parse must agree on status, words and headers, otherwise the answer would
  // depend on which of them found the fault.
  for (std::string_view text : {"[1,", "", "{\"a\":\n tru}", "\"\\x\"", "[1] 2", "\"\xff\""}) {
    auto fault = ipc_body_fault(pending, bytes_of(text));
    auto built = take_ipc_body(pending, bytes_of(text));
    ASSERT_TRUE(fault) << text;
    ASSERT_TRUE(built) << text;
    EXPECT_EQ(fault->status, built->status) << text;
    EXPECT_EQ(text_of(fault->body), text_of(built->body)) << text;
    EXPECT_EQ(fault->headers, built->headers) << text;
  }
  EXPECT_FALSE(ipc_body_fault(pending, bytes_of(R"({"title":"x","n":[1,2.5,null]})")));
  // Bytes are bytes, whatever they look like.
  pending.json = false;
  EXPECT_FALSE(ipc_body_fault(pending, bytes_of("[1,")));
}

// Reads a body of `size` bytes through the buffer, in pieces of at most `most` bytes, as a
// stream gives them; false when the buffer refused it.
bool read_through(IpcBodyBuffer& buffer, std::size_t size, std::size_t most, std::size_t& offered) {
  offered = 0;
  while (offered < size) {
    auto room = buffer.room();
    EXPECT_FALSE(room.empty());
    // The piece is bounded by the room offered, the size of one stream read and what is left of
    // the body. An empty room would make n zero and the loop would stop advancing, hence the
    // expectation above.
    std::size_t n = std::min({room.size(), most, size - offered});
    // The pattern repeats every 251 bytes, a prime, so it does not line up with power-of-two piece
    // sizes. A piece lost or put in the wrong place while the buffer grows changes the bytes seen
    // later.
    for (std::size_t i = 0; i < n; ++i) room[i] = static_cast<std::uint8_t>((offered + i) % 251);
    // Counted before the buffer gives its verdict, so that on a refusal the total includes the
    // piece that was refused.
    offered += n;
    if (!buffer.keep(n)) return false;
  }
  (void)buffer.room();  // the read that finds the end asks for room too
  return buffer.keep(0);
}

TEST(IpcRequest, BodiesAreReadUpToTheLimitAndNoFurther) {
  // Pieces smaller than, and past, the first piece the buffer holds before it grows; bodies
  // that end inside it, at its end and just past it.
  for (std::size_t most : {std::size_t{1000}, std::size_t{99999}, std::size_t{1} << 22}) {
    // The last size is exactly the limit and must still be accepted in full.
    for (std::size_t size : {std::size_t{0}, std::size_t{5}, IpcBodyBuffer::kFirstPiece,
                             IpcBodyBuffer::kFirstPiece + 1, kMaxCommandBytes}) {
      IpcBodyBuffer buffer;
      std::size_t offered = 0;
      ASSERT_TRUE(read_through(buffer, size, most, offered)) << size;
      access::Bytes body = std::move(buffer).take();
      ASSERT_EQ(body.size(), size);  // no room left over in what is kept
      bool same = true;
      // Stops at the first difference and is reported once, since an expectation per byte would
      // run up to 16,777,216 times.
      for (std::size_t i = 0; i < size && same; ++i) same = body[i] == static_cast<std::uint8_t>(i % 251);
      EXPECT_TRUE(same) << size;
    }
    // One byte more is refused as soon as it arrives, not after the whole body.
    IpcBodyBuffer buffer;
    std::size_t offered = 0;
    // The stream would go on to 60 MiB, so a refusal that came only at its end would show in the
    // count.
    EXPECT_FALSE(read_through(buffer, std::size_t{60} << 20, most, offered));
    EXPECT_GT(offered, kMaxCommandBytes);
    // The overshoot is at most one piece: with reads of 1000 bytes no more than 16,778,216 bytes
    // are offered. With 4 MiB reads the bound is 1 MiB past the limit, so the room handed out must
    // stay small however much the stream could deliver.
    EXPECT_LE(offered, kMaxCommandBytes + std::min(most, std::size_t{1} << 20));
  }
  auto refused = ipc_body_too_large_response();
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(*refused.header("Content-Type"), "text/plain");
  EXPECT_EQ(text_of(refused.body), "command body larger than 16777216 bytes");
  EXPECT_EQ(refused.header("Shell-Response"), nullptr);
  expect_cors(refused);
}

TEST(IpcResponse, ResultsCarryTheirKindAndType) {
  auto ok = ipc_result_response(access::CommandResult::json(R"({"a":1})"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*ok.header("Content-Type"), "application/json");
  EXPECT_EQ(*ok.header("Shell-Response"), "ok");
  EXPECT_EQ(text_of(ok.body), R"({"a":1})");
  expect_cors(ok);

  auto raw = ipc_result_response(access::CommandResult::bytes({1, 2, 3}));
  EXPECT_EQ(*raw.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(*raw.header("Shell-Response"), "ok");
  // Comparing the whole variant also checks which alternative it holds, so the same three bytes
  // kept as text would not pass.
  EXPECT_EQ(raw.body, IpcBody(access::Bytes{1, 2, 3}));
  expect_cors(raw);

  auto refused = ipc_result_response(access::CommandResult::error("Command version not allowed by ACL"));
  // The HTTP exchange itself succeeded, so a refused command still has status 200. The page learns
  // of the error from Shell-Response, and the message is sent as a JSON string, quotes included,
  // to match its content type.
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(*refused.header("Content-Type"), "application/json");
  EXPECT_EQ(*refused.header("Shell-Response"), "error");
  EXPECT_EQ(text_of(refused.body), "\"Command version not allowed by ACL\"");
  expect_cors(refused);
}

}  // namespace
}  // namespace talvo::bridge
