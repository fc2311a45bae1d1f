// The benchmark build of the wallet: the e2e build's program with the test capability of
// bench_command.hpp added. Built only by `make bench`.
#include "bench_command.hpp"
#include "context/variant.hpp"
#include "host/process/run.hpp"

int main(int argc, char** argv) {
  const std::string_view address = talvo::variant::wallet_address();
  talvo::host::ShellAdditions additions;
  additions.grant = [address](talvo::access::CapabilityTableData& table) {
    talvo::bench::grant_sized_command(table, address);
  };
  additions.group = talvo::bench::make_bench_group;
  return talvo::host::run(argc, argv, address, talvo::variant::asset_table(), &additions);
}
