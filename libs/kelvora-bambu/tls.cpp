/*
 * Builds TLS client contexts that judge the peer by the caller's own roots and by the common name
 * of its certificate. config_with() hangs a BambuVerifier on the context, and during the handshake
 * verify_callback() hands it the received certificates as DER. The verifier sends version 3 leaves
 * through OpenSSL's path validation and older ones through a direct check against a root, then
 * looks at the name. A refusal travels back as text through the slot set on the SSL object, and a
 * probe also finds its first verdict in a shared cell.
 */
#include "libs/kelvora-bambu/tls.hpp"
#include "framework/core/result.hpp"

#include "libs/common/text/text.hpp"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <ctime>

namespace kelvora_bambu::bambu::tls {

namespace {

    struct StoreFree {
        void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    };
    struct StoreCtxFree {
        void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
    };
    // Frees the certificates along with the stack, so whatever is pushed must be handed over, not
    // merely lent.
    struct StackFree {
        void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
    };

    // Encodes a name as DER so that two names can be compared byte for byte. Given a null pointer,
    // OpenSSL allocates the buffer itself, and it must go back through OPENSSL_free.
    std::string der_of(X509_NAME const* name)
    {
        unsigned char* bytes = nullptr;
        auto length = i2d_X509_NAME(name, &bytes);
        if (length < 0)
            return {};
        std::string out(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(length));
        OPENSSL_free(bytes);
        return out;
    }

    // Certificate times are in UTC, hence timegm; mktime would shift them by the local zone. A
    // time that cannot be read gives no value, which check_direct() treats as a refusal.
    std::optional<std::int64_t> seconds_of(ASN1_TIME const* time)
    {
        std::tm parts {};
        if (ASN1_TIME_to_tm(time, &parts) != 1)
            return std::nullopt;
        return static_cast<std::int64_t>(timegm(&parts));
    }

    // The given roots go into the store as the ends a chain may reach, while the sent certificates
    // only help to build the path and prove nothing by themselves.
    std::expected<void, std::string> check_path(X509* leaf, Roots const& roots,
        std::vector<std::span<std::uint8_t const>> const& intermediates, std::int64_t now)
    {
        std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
        for (auto const& root : roots) {
            auto parsed = parse_certificate(root);
            if (!parsed)
                return std::unexpected("не разобран корень Bambu: " + parsed.error());
            // The store takes its own reference, so the parsed copy may be freed at the end of
            // each round.
            if (X509_STORE_add_cert(store.get(), parsed->get()) != 1)
                return std::unexpected("не разобран корень Bambu: " + openssl_errors());
        }
        std::unique_ptr<STACK_OF(X509), StackFree> chain(sk_X509_new_null());
        for (auto const& der : intermediates) {
            auto parsed = parse_certificate(der);
            if (!parsed)
                return std::unexpected("сертификат принтера не прошёл проверку: " + parsed.error());
            // The stack takes no reference of its own. Without release() the certificate would be
            // freed here and again with the stack.
            sk_X509_push(chain.get(), parsed->release());
        }
        // Declared after the store and the chain so that it is destroyed first, while what it
        // points to still exists.
        std::unique_ptr<X509_STORE_CTX, StoreCtxFree> context(X509_STORE_CTX_new());
        if (X509_STORE_CTX_init(context.get(), store.get(), leaf, chain.get()) != 1)
            return std::unexpected("сертификат принтера не прошёл проверку: " + openssl_errors());
        auto* params = X509_STORE_CTX_get0_param(context.get());
        // Judges validity at the caller's time instead of the system clock, as check_direct()
        // does.
        X509_VERIFY_PARAM_set_time(params, static_cast<time_t>(now));
        // Server authentication is asked for only where a certificate names its uses.
        X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
        if (X509_verify_cert(context.get()) != 1) {
            // The message comes from the context's error code. Entries left in the queue would
            // turn up in a later openssl_errors() call on the same thread.
            ERR_clear_error();
            return std::unexpected(std::string("сертификат принтера не прошёл проверку: ")
                + X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
        }
        return {};
    }

    // Handles leaves older than version 3, which must be signed by a root itself: sent
    // intermediates play no part. The root is picked by name first, and its key then has to
    // confirm the signature, since a name alone proves nothing.
    std::expected<void, std::string> check_direct(X509* leaf, Roots const& roots, std::int64_t now)
    {
        auto issuer = der_of(X509_get_issuer_name(leaf));
        X509Ptr root;
        for (auto const& der : roots) {
            auto parsed = TRY(parse_certificate(der));
            // The first root with a matching subject is used, and later ones with the same name
            // are not tried. A root that fails to parse before the match ends the check with its
            // error.
            if (der_of(X509_get_subject_name(parsed.get())) == issuer) {
                root = std::move(parsed);
                break;
            }
        }
        if (!root)
            return std::unexpected("сертификат принтера выпущен не корнем Bambu (BBL CA / BBL CA2)");

        auto not_before = seconds_of(X509_get0_notBefore(leaf));
        auto not_after = seconds_of(X509_get0_notAfter(leaf));
        // Both bounds belong to the valid period: a leaf is still accepted in the very second of
        // not_after.
        if (!not_before || now < *not_before)
            return std::unexpected("срок действия сертификата принтера ещё не начался");
        if (!not_after || now > *not_after)
            return std::unexpected("срок действия сертификата принтера истёк");

        ASN1_BIT_STRING const* signature = nullptr;
        X509_ALGOR const* outer = nullptr;
        X509_get0_signature(&signature, &outer, leaf);
        // With this flag set, the low three bits hold the number of unused bits in the last byte.
        // A signature is made of whole bytes, so a count other than zero is refused.
        bool unused_bits = (signature->flags & ASN1_STRING_FLAG_BITS_LEFT) && (signature->flags & 0x07);
        // The algorithm is written twice, inside the signed part and outside it. The outer copy is
        // not covered by the signature, so it has to equal the inner one.
        if (X509_ALGOR_cmp(outer, X509_get0_tbs_sigalg(leaf)) != 0 || unused_bits)
            return std::unexpected("некорректная подпись сертификата принтера");

        auto* key = X509_get0_pubkey(root.get());
        if (!key)
            return std::unexpected("не подтверждена подпись сертификата принтера ключом корня Bambu: не "
                                   "разобран открытый ключ сертификата");
        if (X509_verify(leaf, key) != 1) {
            auto reason = openssl_errors();
            // A failed check may leave no entry in the error queue; the fixed text keeps the
            // message from ending in nothing.
            return std::unexpected("не подтверждена подпись сертификата принтера ключом корня Bambu: "
                + (reason.empty() ? std::string("bad signature") : reason));
        }
        return {};
    }

    std::expected<std::string, std::string> common_name(X509* leaf)
    {
        auto* subject = X509_get_subject_name(leaf);
        // Starting from -1 finds the first common name; further ones are not looked at.
        auto index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
        if (index < 0)
            return std::unexpected("в сертификате принтера нет CN");
        auto const* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
        auto type = ASN1_STRING_type(value);
        // These types can be read as UTF-8 or a subset of it. Others, such as BMPString with two
        // bytes per character, would give a wrong name if their bytes were taken as they are.
        if (type != V_ASN1_UTF8STRING && type != V_ASN1_PRINTABLESTRING && type != V_ASN1_NUMERICSTRING
            && type != V_ASN1_IA5STRING)
            return std::unexpected(
                std::string("CN сертификата принтера — не строка: тип ") + ASN1_tag2str(type));
        // Built with the explicit length, because the data may contain zero bytes. "A", a zero
        // byte and "B" stay three characters and do not pass for "A".
        std::string text(reinterpret_cast<char const*>(ASN1_STRING_get0_data(value)),
            static_cast<std::size_t>(ASN1_STRING_length(value)));
        // The lossy conversion changes the text only when it is not valid UTF-8.
        if (kelvora::text::lossy(text) != text)
            return std::unexpected("CN сертификата принтера — не строка: не UTF-8");
        return text;
    }

    int verifier_index()
    {
        // Registered once per process, on first use. The callback deletes the verifier when its
        // context is freed, which makes the context the owner.
        static int const index = SSL_CTX_get_ex_new_index(
            0, nullptr, nullptr, nullptr, [](void*, void* pointer, CRYPTO_EX_DATA*, int, long, void*) {
                delete static_cast<BambuVerifier*>(pointer);
            });
        return index;
    }

    // Returns a view into storage, which must stay alive and unchanged while the view is in use.
    // The first call measures and the second writes. It also moves the pointer it is given, hence
    // the separate variable. If encoding fails the view is empty, and parse_certificate() refuses
    // that.
    std::span<std::uint8_t const> der_span(X509* certificate, std::vector<std::uint8_t>& storage)
    {
        auto length = i2d_X509(certificate, nullptr);
        storage.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        auto* out = storage.data();
        if (length > 0)
            i2d_X509(certificate, &out);
        return storage;
    }

    // Takes the place of OpenSSL's whole chain verification, so its answer alone decides: 1
    // accepts the peer and 0 refuses it.
    int verify_callback(X509_STORE_CTX* context, void* argument)
    {
        auto const& verifier = *static_cast<BambuVerifier const*>(argument);
        auto* leaf = X509_STORE_CTX_get0_cert(context);
        std::vector<std::uint8_t> leaf_der;
        std::vector<std::vector<std::uint8_t>> storage;
        std::vector<std::span<std::uint8_t const>> intermediates;
        if (auto* sent = X509_STORE_CTX_get0_untrusted(context)) {
            // One slot for each sent certificate keeps the encoded bytes alive until check() has
            // returned.
            storage.resize(static_cast<std::size_t>(sk_X509_num(sent)));
            for (int i = 0; i < sk_X509_num(sent); ++i) {
                auto* certificate = sk_X509_value(sent, i);
                // The sent list includes the leaf itself, which is no intermediate and is skipped.
                if (X509_cmp(certificate, leaf) != 0)
                    intermediates.push_back(der_span(certificate, storage[static_cast<std::size_t>(i)]));
            }
        }
        auto verdict = verifier.check(
            der_span(leaf, leaf_der), intermediates, static_cast<std::int64_t>(std::time(nullptr)));
        if (verdict)
            return 1;
        auto* ssl
            = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
        // This callback can only return a number, so the reason goes out through the slot. If none
        // was set, the text is dropped and the refusal still stands.
        if (auto* slot = ssl ? static_cast<std::string*>(SSL_get_app_data(ssl)) : nullptr)
            *slot = verdict.error();
        X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }

}

std::string openssl_errors()
{
    std::string text;
    // Reading an entry removes it, so a second call in a row returns an empty string. The queue
    // belongs to the current thread, so this must run on the thread where the failure happened.
    while (auto code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

std::expected<X509Ptr, std::string> parse_certificate(std::span<std::uint8_t const> der)
{
    auto const* cursor = der.data();
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate)
        return std::unexpected("парсер X.509 не разобрал сертификат принтера: " + openssl_errors());
    // Decoding moves the cursor to the end of the certificate. If 1001 bytes hold a certificate of
    // 1000, it stops one byte short of the end and the input is refused.
    if (cursor != der.data() + der.size())
        return std::unexpected("лишние данные после сертификата принтера");
    return certificate;
}

void OutcomeCell::set(std::expected<std::string, std::string> value)
{
    std::scoped_lock guard(m_lock);
    // The first verdict stays, whether it is a name or an error. The lock lets the handshake and
    // the reader be on different threads.
    if (!m_value)
        m_value = std::move(value);
}

std::optional<std::expected<std::string, std::string>> OutcomeCell::get() const
{
    std::scoped_lock guard(m_lock);
    // Copied under the lock; it is empty until a check has run.
    return m_value;
}

BambuVerifier::BambuVerifier(Roots roots, Identity identity)
    : m_roots(std::move(roots))
    , m_identity(std::move(identity))
{
}

BambuVerifier BambuVerifier::known(std::string serial, Roots roots)
{
    return BambuVerifier(std::move(roots), Known { std::move(serial) });
}

std::pair<BambuVerifier, std::shared_ptr<OutcomeCell>> BambuVerifier::for_probe(Roots roots)
{
    // The caller and the verifier share the cell, so the outcome can still be read after the
    // verifier has gone with its context.
    auto cell = std::make_shared<OutcomeCell>();
    return { BambuVerifier(std::move(roots), Probe { cell }), cell };
}

// Returns the common name if the certificate is accepted. The chain is judged before the name is
// read, so a leaf from another issuer is reported as such and not as a wrong serial.
std::expected<std::string, std::string> BambuVerifier::judge(std::span<std::uint8_t const> end_entity,
    std::vector<std::span<std::uint8_t const>> const& intermediates, std::int64_t now) const
{
    auto leaf = TRY(parse_certificate(end_entity));
    // The getter counts from zero, so the named constant is compared and not the number 3.
    // Versions 1 and 2 both take the direct route.
    TRY(X509_get_version(leaf.get()) == X509_VERSION_3 ? check_path(leaf.get(), m_roots, intermediates, now)
                                                       : check_direct(leaf.get(), m_roots, now));
    auto cn = common_name(leaf.get());
    if (!cn)
        return cn;
    if (auto const* known = std::get_if<Known>(&m_identity)) {
        if (*cn != known->serial)
            return std::unexpected("сертификат принадлежит " + *cn + ", а ждали " + known->serial);
    } else if (cn->empty()) {
        return std::unexpected("пустой CN сертификата принтера");
    }
    return cn;
}

std::expected<void, std::string> BambuVerifier::check(std::span<std::uint8_t const> end_entity,
    std::vector<std::span<std::uint8_t const>> const& intermediates, std::int64_t now) const
{
    // The probe's cell receives refusals as well as names, so the prober learns the reason for a
    // failure.
    auto verdict = judge(end_entity, intermediates, now);
    if (auto const* probe = std::get_if<Probe>(&m_identity))
        probe->outcome->set(verdict);
    if (!verdict)
        return std::unexpected(verdict.error());
    return {};
}

std::expected<SslCtxPtr, std::string> config_with(BambuVerifier verifier)
{
    SslCtxPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        return std::unexpected(openssl_errors());
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
    auto* owned = new BambuVerifier(std::move(verifier));
    // The context owns the verifier from here on. The callback below borrows the same pointer,
    // which stays valid for as long as the context does.
    SSL_CTX_set_ex_data(context.get(), verifier_index(), owned);
    // Without this mode a client would carry on with the handshake even after the callback had
    // refused the certificate.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(context.get(), verify_callback, owned);
    return context;
}

std::expected<SslCtxPtr, std::string> client_config(std::string serial, Roots roots)
{
    return config_with(BambuVerifier::known(std::move(serial), std::move(roots)));
}

// Keeps just the pointer, so the string must outlive the handshake, and it has to be set before
// the handshake starts. It takes up the SSL object's application data, which must not be used for
// anything else.
void set_failure_slot(SSL* ssl, std::string* slot) { SSL_set_app_data(ssl, slot); }

}
