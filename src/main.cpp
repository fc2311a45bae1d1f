/*
 * Hands the command line, wallet address and asset table to the host, whose result becomes the
 * exit status.
 */
#include "context/variant.hpp"
#include "host/process/run.hpp"
#ifdef TALVO_TEST_BUILD
#include "host/process/test_build.hpp"
#endif

int main(int argc, char** argv) {
#ifdef TALVO_TEST_BUILD
  talvo::host::enable_test_build();
#endif
  return talvo::host::run(argc, argv, talvo::variant::wallet_address(), talvo::variant::asset_table());
}
