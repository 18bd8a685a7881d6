// Test certificates minted on the fly: a root, intermediates and printer
// leaves of X.509 version 1 or 3, as DER and as PEM files.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pki {

// Lets shared_ptr release OpenSSL objects with their own free functions rather than delete.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};

// Copies share one key and one certificate through reference counts, so an issuer may be dropped
// while the certificates it signed live on.
struct Issued {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;

    std::vector<std::uint8_t> der() const
    {
        // The first call only measures. The second writes and moves the pointer it is given past
        // the end, hence the separate cursor.
        auto length = i2d_X509(cert.get(), nullptr);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
        auto* cursor = out.data();
        i2d_X509(cert.get(), &cursor);
        return out;
    }
};

// The defaults give a version 3 leaf that is valid now. `ca` and `eku` take effect only in version
// 3.
struct Spec {
    std::string cn;
    int version = 3; // 1 or 3
    bool ca = false;
    std::optional<char const*> eku {}; // e.g. "serverAuth", "clientAuth"
    // Both limits are offsets from the time of issue: -3600 and 86400 mean from an hour ago until
    // a day ahead, while -7200 and -3600 would give a certificate that has already expired.
    long not_before = -3600; // seconds from now
    long not_after = 86400;
    int cn_type = MBSTRING_UTF8; // V_ASN1_BMPSTRING takes `cn` as raw UTF-16BE
};

inline std::shared_ptr<EVP_PKEY> ec_key()
{
    return std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), KeyFree {});
}

// `value` uses OpenSSL's configuration syntax, where a leading "critical," sets the critical flag.
// The context supplies subject and issuer for extensions derived from them.
inline void add_extension(X509* cert, X509* issuer, int nid, char const* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    auto* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, at the end because of the -1, so the original is freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Signed by `issuer`, or self-signed when none.
inline Issued issue(Spec const& spec, Issued const* issuer = nullptr)
{
    // Shared by all calls in the process, so each certificate gets its own serial number, the
    // first being 1001.
    static long serial = 1000;
    Issued out { .key = ec_key(), .cert = std::shared_ptr<X509>(X509_new(), CertFree {}) };
    auto* cert = out.cert.get();
    X509_set_version(cert, spec.version == 1 ? X509_VERSION_1 : X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), spec.not_before);
    X509_gmtime_adj(X509_getm_notAfter(cert), spec.not_after);
    X509_set_pubkey(cert, out.key.get());
    // This is the certificate's own name object, so added entries change it directly. It must be
    // complete before the issuer is set, because a self-signed certificate copies it.
    auto* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_UTF8, reinterpret_cast<unsigned char const*>("Test Works"), -1, -1, 0);
    // The length is passed explicitly, so a UTF-16 name containing zero bytes is not cut short.
    X509_NAME_add_entry_by_txt(name, "CN", spec.cn_type,
        reinterpret_cast<unsigned char const*>(spec.cn.data()), static_cast<int>(spec.cn.size()), -1, 0);
    X509* signer_cert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer_cert));
    // Extensions exist only from version 3 on, so a version 1 certificate cannot state whether it
    // is a CA.
    if (spec.version == 3) {
        add_extension(cert, signer_cert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
        if (spec.ca)
            add_extension(cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (spec.eku)
            add_extension(cert, signer_cert, NID_ext_key_usage, *spec.eku);
    }
    // Signing comes last, since the signature covers all the fields set above; a later change
    // would invalidate it.
    X509_sign(cert, issuer ? issuer->key.get() : out.key.get(), EVP_sha256());
    return out;
}

// Keeps the order of `chain`; a TLS server's file needs its own certificate first and the issuers
// after it.
inline void write_pem(std::filesystem::path const& path, std::vector<Issued const*> const& chain)
{
    auto* file = std::fopen(path.c_str(), "w");
    for (auto const* item : chain)
        PEM_write_X509(file, item->cert.get());
    std::fclose(file);
}

inline void write_key(std::filesystem::path const& path, Issued const& item)
{
    auto* file = std::fopen(path.c_str(), "w");
    // No cipher is given, so the key is stored unencrypted and can be loaded without a passphrase.
    PEM_write_PrivateKey(file, item.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

}
