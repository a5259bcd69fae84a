/*
 * Makes a test certificate authority and a server certificate signed by it, as PEM text, and can
 * keep them in a folder for later runs. LoadOrMakeTestPki returns the stored set or calls
 * MakeTestPki, which builds two keys and two certificates through MakeKey and MakeCert. Keys,
 * certificates and BIOs are held in unique_ptrs, so a Check that throws midway still frees them.
 */
#include "TestCertificates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace peers {
namespace {

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree
{
    void operator()(X509* c) const { X509_free(c); }
};
struct BioFree
{
    void operator()(BIO* b) const { BIO_free(b); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void Check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr MakeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    // The context carries both certificates because "hash" is computed from the subject's public
    // key and "keyid" is taken from the issuer's identifier.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so ext is freed either way, and before the Check, which may
    // throw.
    X509_EXTENSION_free(ext);
    Check(added == 1, "extension");
}

// Without an issuer the certificate signs itself and becomes the authority; with one it becomes a
// server certificate.
CertPtr MakeCert(EVP_PKEY* key, const std::string& commonName, long serial, X509* issuer, EVP_PKEY* issuerKey)
{
    CertPtr cert(X509_new());
    Check(cert != nullptr, "certificate");
    X509* c = cert.get();
    // The field counts from 0, so 2 means X.509 version 3, which extensions need.
    Check(X509_set_version(c, 2) == 1, "version");
    Check(ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1, "serial");
    // The start lies an hour back, so a peer whose clock runs a little behind still accepts it.
    Check(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "validity");
    Check(X509_gmtime_adj(X509_getm_notAfter(c), 3650L * 24 * 3600) != nullptr, "validity");
    Check(X509_set_pubkey(c, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                     0) == 1,
          "subject");
    X509* signer = issuer ? issuer : c;
    // A self-signed certificate copies its own subject here, so the subject must be set first.
    Check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
    if (!issuer) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(c, signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
        AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers the fields and extensions above. X509_sign
    // returns the signature's length, hence the test for more than 0.
    Check(X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

std::string BioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own memory, so the text is copied before the caller frees
    // the BIO.
    return std::string(data, static_cast<std::size_t>(n));
}

std::string CertPem(X509* cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
    return BioText(bio.get());
}

std::string KeyPem(EVP_PKEY* key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM");
    return BioText(bio.get());
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // An empty file counts as missing, so LoadOrMakeTestPki makes a new set.
    return !text.empty();
}

}  // namespace

TestPki MakeTestPki(const std::string& authorityName)
{
    // Shared by all calls and atomic, so threads get distinct numbers: the first call alone uses 1
    // for the authority and 2 for the server.
    static std::atomic<long> serial{1};
    KeyPtr caKey = MakeKey();
    CertPtr ca = MakeCert(caKey.get(), authorityName, serial++, nullptr, nullptr);
    KeyPtr serverKey = MakeKey();
    CertPtr server = MakeCert(serverKey.get(), "127.0.0.1", serial++, ca.get(), caKey.get());
    // The authority's key is not returned, so no further certificate can be signed with it
    // afterwards.
    return TestPki{CertPem(ca.get()), CertPem(server.get()), KeyPem(serverKey.get())};
}

void WritePrivateFile(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot write " + path);
    std::size_t done = 0;
    // write may take just part of the text, so each turn goes on from where the last one stopped.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

TestPki LoadOrMakeTestPki(const std::string& folder)
{
    TestPki pki;
    const std::string ca = folder + "/ca.pem";
    const std::string cert = folder + "/server.pem";
    const std::string key = folder + "/server-key.pem";
    // All three must be readable: a server certificate fits just its own key and authority, so one
    // missing file means a whole new set.
    if (ReadFile(ca, pki.caCertPem) && ReadFile(cert, pki.serverCertPem) && ReadFile(key, pki.serverKeyPem))
        return pki;
    ::mkdir(folder.c_str(), 0700);
    pki = MakeTestPki();
    WritePrivateFile(ca, pki.caCertPem);
    WritePrivateFile(cert, pki.serverCertPem);
    WritePrivateFile(key, pki.serverKeyPem);
    return pki;
}

}  // namespace peers
