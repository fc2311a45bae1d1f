#pragma once
// What differs between executables built from the same code: the wallet address
// and the embedded assets generated for it. Defined by generated sources per executable.
#include <string_view>

namespace talvo::context {
class AssetTable;
}

namespace talvo::variant {

std::string_view wallet_address();
const context::AssetTable& asset_table();

}  // namespace talvo::variant
