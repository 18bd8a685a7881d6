/*
 * Connects to a host, runs a TLS handshake and turns the verifier's verdict into a serial and
 * model code, or into a classified error. `probe` wraps `probe_with_roots` in a time limit; the
 * inner task resolves, connects and shakes hands in that order, stopping at the first failure.
 */
#include "libs/kelvora-bambu/probe.hpp"

#include "libs/kelvora-bambu/catalog.hpp"
#include "libs/kelvora-bambu/net.hpp"
#include "libs/kelvora-bambu/race.hpp"
#include "libs/kelvora-bambu/session.hpp"

namespace kelvora_bambu::bambu::probe {

namespace {

    ProbeError failure(ProbeError::Kind kind, std::string message)
    {
        return ProbeError { .kind = kind, .message = std::move(message) };
    }

}

framework::Task<Result> probe_with_roots(std::string host, tls::Roots roots)
{
    auto [name, port] = session::endpoint(host);
    if (!net::valid_server_name(name))
        co_return std::unexpected(failure(ProbeError::Kind::Unreachable, "invalid server name"));
    auto socket = co_await net::connect(name, port);
    if (!socket)
        co_return std::unexpected(failure(ProbeError::Kind::Unreachable, socket.error()));

    // The verifier moves into the TLS configuration, so its verdict is read through the separate
    // `outcome` once the handshake has ended.
    auto [verifier, outcome] = tls::BambuVerifier::for_probe(std::move(roots));
    auto context = tls::config_with(std::move(verifier));
    if (!context)
        co_return std::unexpected(failure(ProbeError::Kind::Unreachable, context.error()));
    net::TlsConnection connection(std::move(*socket), std::move(*context));
    auto handshake_error = co_await net::handshake(connection, name);
    // Three cases: unset when no verdict was recorded, an error text when the certificate was
    // refused, or the serial. The verdict is examined even if the handshake failed, so that a
    // refusal is reported as NotBambu with the verifier's own text.
    auto judged = outcome->get();
    if (handshake_error) {
        if (!judged)
            co_return std::unexpected(failure(ProbeError::Kind::Unreachable, handshake_error.message()));
        if (!*judged)
            co_return std::unexpected(failure(ProbeError::Kind::NotBambu, judged->error()));
        // Here the verifier had accepted, yet the handshake failed: an SSL-category error counts
        // as NotBambu, any other, such as a connection reset, as Unreachable.
        auto kind = handshake_error.category() == boost::asio::error::get_ssl_category()
            ? ProbeError::Kind::NotBambu
            : ProbeError::Kind::Unreachable;
        co_return std::unexpected(failure(kind, handshake_error.message()));
    }
    if (!judged)
        co_return std::unexpected(
            failure(ProbeError::Kind::NotBambu, "нет проверенного CN сертификата принтера"));
    if (!*judged)
        co_return std::unexpected(failure(ProbeError::Kind::NotBambu, judged->error()));
    co_return Probed { .serial = **judged, .model_code = catalog::model_code_from_serial(**judged) };
}

framework::Task<Result> probe(std::string host, std::chrono::steady_clock::duration timeout, tls::Roots roots,
    framework::Clock const& clock)
{
    auto work = probe_with_roots(std::move(host), std::move(roots));
    auto result = co_await within(std::move(work), timeout, clock);
    // An empty optional means only that the limit passed; failures of the probe itself come inside
    // `*result`.
    if (!result)
        co_return std::unexpected(failure(ProbeError::Kind::Timeout, ""));
    co_return std::move(*result);
}

}
