// The shell: scheme from request address to answer: asset path, lookup chain, Brotli
// decoding, HTML repair, content-security-policy rewriting, sniffing and headers.
// Fields: uri \0 asset key \0 policy text \0 asset bytes. The first byte of the policy
// field picks the variant (raw stored bytes instead of a valid Brotli stream, no policy).
#include <brotli/encode.h>

#include <string>
#include <vector>

#include "bridge/scheme/shell_scheme.hpp"
#include "context/asset_table.hpp"
#include "context/security_config.hpp"
#include "fuzz_input.hpp"

using namespace talvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto f = fuzz::split_fields(data, size, 4);
  const std::string uri(f[0]);
  const std::string key = f[1].empty() ? std::string("/index.html") : std::string(f[1]);
  std::string_view policy = f[2];
  const unsigned char mode = policy.empty() ? 0 : static_cast<unsigned char>(policy.front());
  if (!policy.empty()) policy.remove_prefix(1);
  const std::string_view content = f[3];

  std::vector<std::uint8_t> stored;
  if (mode & 1) {
    stored.assign(content.begin(), content.end());  // not necessarily a Brotli stream
  } else {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(content.size());
    if (out_size == 0) out_size = 16;
    stored.resize(out_size);
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const std::uint8_t*>(content.data()), &out_size, stored.data()))
      return 0;
    stored.resize(out_size);
  }

  const context::AssetEntry entries[] = {{key, stored}};
  const context::CspHash hashes[] = {{context::CspHashKind::Script, "'sha256-AAAA'"},
                                     {context::CspHashKind::Style, "'sha256-BBBB'"}};
  const context::PageCspHashes page_hashes[] = {{key, hashes}};
  const context::AssetTable table(entries, hashes, page_hashes);

  context::SecurityConfig security;
  if (!(mode & 2)) security.csp = context::ContentSecurityPolicy(std::string(policy));
  if (mode & 4) security.asset_csp_modification.value = std::vector<std::string>{"style-src"};
  std::uint64_t counter = 0;
  const bridge::ShellSchemeSettings settings{security, table, [&counter] { return ++counter; }};

  const bridge::ShellResponse response = bridge::handle_shell_request(uri, "https://wallet.talvo.app", settings);
  if (response.status == 200) {
    bool typed = false;
    for (const auto& [name, value] : response.headers) {
      TALVO_FUZZ_CHECK(bridge::is_valid_header_value(value));
      typed = typed || name == "Content-Type";
    }
    TALVO_FUZZ_CHECK(typed);
  } else {
    TALVO_FUZZ_CHECK(response.status == 500);
  }
  return 0;
}
