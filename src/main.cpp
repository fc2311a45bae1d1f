#include "context/variant.hpp"
#include "host/process/run.hpp"

int main(int argc, char** argv) {
  return talvo::host::run(argc, argv, talvo::variant::wallet_address(), talvo::variant::asset_table());
}
