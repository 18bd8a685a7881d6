/*
 * Checks the certificate verifier's verdicts and its exact messages, with certificates issued
 * during the test. check() builds a verifier for one expected serial and runs it at the current
 * time. Version 1 and version 3 leaves take different routes through the verifier, so each has its
 * own test. The last test covers the rules for the common name and the cell in which a probe finds
 * its outcome.
 */
#include "testing/peers/bambu/pki.hpp"

#include "libs/kelvora-bambu/tls.hpp"

#include <gtest/gtest.h>

#include <ctime>

using namespace kelvora_bambu::bambu;

namespace {

// The validity bounds are offsets in seconds, so this root is valid from a day back to ten days
// ahead. It must be declared before the intermediate, which is signed with it.
struct Pki {
    pki::Issued root
        = pki::issue({ .cn = "Test Root", .ca = true, .not_before = -86400, .not_after = 10 * 86400 });
    pki::Issued intermediate = pki::issue({ .cn = "Test Intermediate", .ca = true }, &root);
    pki::Issued foreign = pki::issue({ .cn = "Other Root", .ca = true });
    tls::Roots roots() const { return { root.der() }; }
};

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::expected<void, std::string> check(
    tls::Roots roots, std::string serial, pki::Issued const& leaf, std::vector<pki::Issued const*> sent = {})
{
    // Owns the DER bytes that the spans below point at, so it has to live until the check returns.
    std::vector<std::vector<std::uint8_t>> storage;
    for (auto const* item : sent)
        storage.push_back(item->der());
    std::vector<std::span<std::uint8_t const>> intermediates(storage.begin(), storage.end());
    return tls::BambuVerifier::known(std::move(serial), std::move(roots))
        .check(leaf.der(), intermediates, now());
}

}

TEST(BambuTls, EmbeddedRootsAreTheVendorCertificates)
{
    auto roots = tls::embedded_roots();
    // The sizes pin the order of the roots as well as their number. Parsing each one also shows
    // that no bytes follow the certificate.
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].size(), 873u);
    EXPECT_EQ(roots[1].size(), 1411u);
    EXPECT_EQ(roots[2].size(), 503u);
    for (auto const& root : roots)
        EXPECT_TRUE(tls::parse_certificate(root));
}

TEST(BambuTls, VersionOneLeafIsCheckedDirectly)
{
    Pki pki;
    auto leaf = pki::issue({ .cn = "01P00A123456789", .version = 1 }, &pki.root);
    EXPECT_TRUE(check(pki.roots(), "01P00A123456789", leaf));
    // Serials are compared by exact case, so the expected serial must already be in the form the
    // certificate uses.
    EXPECT_EQ(check(pki.roots(), "01p00a123456789", leaf).error(),
        "сертификат принадлежит 01P00A123456789, а ждали 01p00a123456789");

    auto stranger = pki::issue({ .cn = "01P00A123456789", .version = 1 }, &pki.foreign);
    EXPECT_EQ(check(pki.roots(), "01P00A123456789", stranger).error(),
        "сертификат принтера выпущен не корнем Bambu (BBL CA / BBL CA2)");
    // The leaf that passed above fails here, because none of the embedded roots carries its issuer
    // name.
    EXPECT_EQ(check(tls::embedded_roots(), "01P00A123456789", leaf).error(),
        "сертификат принтера выпущен не корнем Bambu (BBL CA / BBL CA2)");

    // The window opens an hour from now; the next leaf's window closed an hour ago. Each side has
    // its own message.
    auto early = pki::issue({ .cn = "S1", .version = 1, .not_before = 3600 }, &pki.root);
    EXPECT_EQ(check(pki.roots(), "S1", early).error(), "срок действия сертификата принтера ещё не начался");
    auto late = pki::issue({ .cn = "S1", .version = 1, .not_before = -7200, .not_after = -3600 }, &pki.root);
    EXPECT_EQ(check(pki.roots(), "S1", late).error(), "срок действия сертификата принтера истёк");

    // Same issuer name, other key: the signature does not verify.
    pki::Issued impostor = pki::issue({ .cn = "Test Root", .ca = true });
    auto forged = pki::issue({ .cn = "S1", .version = 1 }, &impostor);
    // The root is found by name, so the refusal comes from the signature step. The prefix alone is
    // compared, as OpenSSL's own text follows it.
    EXPECT_TRUE(check(pki.roots(), "S1", forged)
                    .error()
                    .starts_with("не подтверждена подпись сертификата принтера ключом корня Bambu: "));
}

TEST(BambuTls, VersionThreeLeafGoesThroughPathValidation)
{
    Pki pki;
    auto leaf = pki::issue({ .cn = "0940001", .eku = "serverAuth" }, &pki.intermediate);
    EXPECT_TRUE(check(pki.roots(), "0940001", leaf, { &pki.intermediate }));
    // The same leaf without the intermediate cannot be linked to the root.
    EXPECT_TRUE(
        check(pki.roots(), "0940001", leaf).error().starts_with("сертификат принтера не прошёл проверку: "));

    // A leaf that lists no uses passes as a server, while one that lists client authentication
    // alone does not.
    auto plain = pki::issue({ .cn = "0940002" }, &pki.root);
    EXPECT_TRUE(check(pki.roots(), "0940002", plain));
    auto client_only = pki::issue({ .cn = "0940003", .eku = "clientAuth" }, &pki.root);
    EXPECT_TRUE(check(pki.roots(), "0940003", client_only)
                    .error()
                    .starts_with("сертификат принтера не прошёл проверку: "));
    auto foreign = pki::issue({ .cn = "0940004" }, &pki.foreign);
    EXPECT_TRUE(check(pki.roots(), "0940004", foreign)
                    .error()
                    .starts_with("сертификат принтера не прошёл проверку: "));
}

TEST(BambuTls, CommonNameRulesAndProbeOutcome)
{
    Pki pki;
    // A BMPString stores two bytes per character, so "SN" takes four bytes. The explicit length
    // keeps the leading zero byte, which would otherwise end the string at once. The type is
    // refused before the name is compared with the serial.
    auto bmp = pki::issue({ .cn = std::string("\0S\0N", 4), .cn_type = V_ASN1_BMPSTRING }, &pki.root);
    EXPECT_TRUE(check(pki.roots(), "SN", bmp).error().starts_with("CN сертификата принтера — не строка: "));

    // A probe has no serial to expect, so whatever non-empty name a valid certificate carries is
    // accepted and stored in the cell.
    auto [verifier, cell] = tls::BambuVerifier::for_probe(pki.roots());
    auto any = pki::issue({ .cn = "whatever name" }, &pki.root);
    EXPECT_TRUE(verifier.check(any.der(), {}, now()));
    // This second verdict goes back to the caller but does not replace the one in the cell.
    auto empty = pki::issue({ .cn = "", .cn_type = V_ASN1_UTF8STRING }, &pki.root);
    EXPECT_EQ(verifier.check(empty.der(), {}, now()).error(), "пустой CN сертификата принтера");
    EXPECT_EQ(
        cell->get(), (std::expected<std::string, std::string>("whatever name"))); // the first result stays

    // The certificate itself still parses; the single byte after it is what must be refused.
    std::vector<std::uint8_t> trailing = any.der();
    trailing.push_back(0);
    EXPECT_EQ(tls::parse_certificate(trailing).error(), "лишние данные после сертификата принтера");
    EXPECT_FALSE(tls::parse_certificate(std::vector<std::uint8_t> { 1, 2, 3 }));
}
