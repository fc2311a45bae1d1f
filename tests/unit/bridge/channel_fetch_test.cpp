// The channel group's fetch: header checks, one-time hand-out, bodies returned as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bridge/channels/channel.hpp"
#include "bridge/channels/channel_group.hpp"

namespace talvo::bridge {
namespace {

// The check on ok is non-fatal, so the body is read either way, and std::get throws if it holds
// something other than JSON text. The text is raw JSON, which is why the expected strings below
// carry their own quotes.
std::string error_text(const access::CommandResult& r) {
  EXPECT_FALSE(r.ok);
  return std::get<access::JsonText>(r.body).text;
}

access::CommandRequest with_headers(std::vector<std::pair<std::string, std::string>> headers) {
  access::CommandRequest r;
  r.cmd = std::string(kChannelFetchCommand);
  r.headers = std::move(headers);
  return r;
}

// The three pushes take identifiers 0, 1 and 2. A value that does not parse as an unsigned 32-bit
// number gets the same answer as an absent header: 4294967296 is one past the range, while
// 4294967295 just fits and is merely unknown, as 9 is.
TEST(ChannelFetch, HeaderMustHoldAnIdentifier) {
  ChannelQueue queue;
  for (int i = 0; i < 3; ++i) queue.push(access::JsonText{"1"});
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"", "\"missing channel id header\""},
      {"-1", "\"missing channel id header\""},
      {" 1", "\"missing channel id header\""},
      {"1x", "\"missing channel id header\""},
      {"4294967296", "\"missing channel id header\""},
      {"0\t", "\"missing channel id header\""},
      {"9", "\"data not found\""},
      {"4294967295", "\"data not found\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_text(fetch_channel_data(queue, with_headers({{"Shell-Channel-Id", c.value}}))), c.expected)
        << "'" << c.value << "'";
  EXPECT_EQ(error_text(fetch_channel_data(queue, with_headers({}))), "\"missing channel id header\"");
  EXPECT_EQ(error_text(fetch_channel_data(queue, with_headers({{"Shell-Callback", "0"}}))),
            "\"missing channel id header\"");
  EXPECT_EQ(queue.size(), 3u) << "refused fetches remove nothing";

  // Header names are matched without regard to case; "+1" is the identifier 1.
  EXPECT_TRUE(fetch_channel_data(queue, with_headers({{"shell-channel-id", "0"}})).ok);
  EXPECT_TRUE(fetch_channel_data(queue, with_headers({{"Shell-Channel-Id", "+1"}})).ok);
  // Identifiers 0 and 1 have been handed out, so only 2 remains.
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ChannelFetch, GroupCommandHandsOutOnceAsStored) {
  ChannelQueue queue;
  const std::uint32_t json_id = queue.push(access::JsonText{"{\"a\":[1,2]}"});
  const std::uint32_t raw_id = queue.push(access::Bytes{0, 255, 7});
  access::CommandGroup group = make_channel_group(queue);
  EXPECT_EQ(group.name, "__SHELL_CHANNEL__");
  EXPECT_TRUE(group.page_script.empty());
  ASSERT_EQ(group.commands.size(), 1u);
  ASSERT_TRUE(group.commands.count("fetch"));

  // Collecting the answers in a vector shows a handler that answers twice or not at all. They are
  // read as soon as the handler returns, so it has to answer synchronously; the empty fallback
  // keeps front() off an empty vector.
  auto run = [&](std::uint32_t id) {
    access::CommandRequest req = with_headers({{"Shell-Channel-Id", std::to_string(id)}});
    access::Invocation call{req, "fetch", "main", "main", nullptr};
    std::vector<access::CommandResult> answers;
    group.commands.at("fetch")(call, [&](access::CommandResult r) { answers.push_back(std::move(r)); });
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? access::CommandResult{} : answers.front();
  };
  auto json = run(json_id);
  ASSERT_TRUE(json.ok);
  EXPECT_EQ(std::get<access::JsonText>(json.body).text, "{\"a\":[1,2]}");
  auto raw = run(raw_id);
  ASSERT_TRUE(raw.ok);
  EXPECT_EQ(std::get<access::Bytes>(raw.body), (access::Bytes{0, 255, 7}));
  // The first fetch took both bodies out of the queue, so the same identifiers are now unknown,
  // for JSON and bytes alike.
  EXPECT_EQ(error_text(run(json_id)), "\"data not found\"");
  EXPECT_EQ(error_text(run(raw_id)), "\"data not found\"");
}

TEST(ChannelQueue, IdentifiersAreUniqueAndEachHoldsItsOwnBody) {
  ChannelQueue queue;
  constexpr std::uint32_t kCount = 2000;
  // Identifiers start at 0 and rise by one, so each body's text equals its own identifier.
  for (std::uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(queue.push(access::JsonText{std::to_string(i)}), i);
  EXPECT_EQ(queue.size(), std::size_t(kCount));
  // Taken in another order than stored: each identifier still gives its own body, once.
  for (std::uint32_t i = kCount; i-- > 0;) {
    // The loop condition compares before it decrements, so the unsigned i runs from 1999 down to 0
    // and stops without wrapping inside the body.
    auto body = queue.take(i);
    ASSERT_TRUE(body) << i;
    EXPECT_EQ(std::get<access::JsonText>(*body).text, std::to_string(i));
    EXPECT_FALSE(queue.take(i)) << i;
  }
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace talvo::bridge
