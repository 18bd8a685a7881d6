// TLS trust for Bambu Lab printers: only the vendor's roots are trusted, no
// host name is checked, and the certificate's common name ties the
// connection to a printer (a known serial, or learnt by the probe).
// X.509 v3 certificates go through standard path validation; v1 and v2 get a
// direct signature check against the roots.
// Threads: a verifier is immutable and may be used from any thread; the
// probe's outcome cell is written once.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kelvora_bambu::bambu::tls {

using Der = std::vector<std::uint8_t>;
using Roots = std::vector<Der>;

// BBL CA, BBL CA2 RSA, BBL CA2 ECC, in that order.
Roots embedded_roots();

struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

std::expected<X509Ptr, std::string> parse_certificate(std::span<std::uint8_t const> der);

// The first result of a certificate check: the CN, or the failure message.
class OutcomeCell {
public:
    void set(std::expected<std::string, std::string> value);
    std::optional<std::expected<std::string, std::string>> get() const;

private:
    mutable std::mutex m_lock;
    std::optional<std::expected<std::string, std::string>> m_value;
};

struct Known {
    std::string serial;
};
struct Probe {
    std::shared_ptr<OutcomeCell> outcome;
};
using Identity = std::variant<Known, Probe>;

class BambuVerifier {
public:
    // Identity Known(serial); `roots` are the embedded ones except in tests.
    static BambuVerifier known(std::string serial, Roots roots = embedded_roots());
    static std::pair<BambuVerifier, std::shared_ptr<OutcomeCell>> for_probe(Roots roots);

    // `now` is Unix time in seconds; `intermediates` are the certificates the
    // server sent after its own.
    std::expected<void, std::string> check(std::span<std::uint8_t const> end_entity,
        std::vector<std::span<std::uint8_t const>> const& intermediates, std::int64_t now) const;

private:
    BambuVerifier(Roots roots, Identity identity);
    std::expected<std::string, std::string> judge(std::span<std::uint8_t const> end_entity,
        std::vector<std::span<std::uint8_t const>> const& intermediates, std::int64_t now) const;

    Roots m_roots;
    Identity m_identity;
};

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// A client configuration: TLS 1.2 and 1.3, no client certificate, the
// verifier as the only judge of the server's certificate. The verifier is
// kept alive by the context. A connection may hand the verifier a string
// for the failure text with `set_failure_slot`.
std::expected<SslCtxPtr, std::string> config_with(BambuVerifier verifier);

// `config_with(BambuVerifier::known(serial, roots))`
std::expected<SslCtxPtr, std::string> client_config(std::string serial, Roots roots = embedded_roots());

// Where the verifier of this connection writes its failure message.
void set_failure_slot(SSL* ssl, std::string* slot);

// The OpenSSL error queue as text (emptied).
std::string openssl_errors();

}
