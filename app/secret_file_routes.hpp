// The command rows of the secret files: which of them the keyring's key
// cannot open now (each with its kind, so the interface can say what is
// lost), and keeping those aside under dated names so that saves work again.
#pragma once

#include "app/router.hpp"

#include "libs/common/secret_store/set_aside.hpp"

#include <vector>

namespace kelvora::router {

// Every sealed file of the application, with its kind: "sign_in",
// "pairings", "printer_passwords", "bambu_codes" or "vpn_key".
std::vector<secret_store::SecretFile> secret_files();

std::vector<Route> secret_file_routes();

}
