/*
 * Hashes files and makes and checks Ed25519 signatures with OpenSSL. The signing tool puts a
 * version and a file's hash into one message and signs it; the updater rebuilds that message from
 * its own hash and verifies it, so both must produce identical bytes. Failures come back as false
 * or empty results, and unique_ptr owners free the OpenSSL objects on each return path.
 */
#include "signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace dovra::updater::Signature {

namespace {
struct KeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree
{
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

// Null for unreadable PEM and for a key of another type, so sign and publicKeyOf need only test
// the pointer.
Key readPrivate(const QByteArray &pem)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}
} // namespace

QByteArray updateMessage(const QString &version, const QByteArray &sha256)
{
    // Changing a single byte of this layout makes signatures already issued fail to verify.
    return "DovraBook2012 update\nversion=" + version.trimmed().toUtf8() + "\nsha256=" + sha256.toHex() + "\n";
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result();
}

bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey)
{
    // The key call below reads 32 bytes whatever the array holds, so sizes come first; the empty
    // signature left by a failed request also ends here.
    if (signature.size() != 64 || publicKey.size() != 32)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char *>(publicKey.constData()), 32));
    Ctx ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named and the data goes in with one call.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid: 0 is a mismatch, and a negative error code would pass a plain truth
    // test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
           == 1;
}

QByteArray sign(const QByteArray &data, const QByteArray &privateKeyPem)
{
    Key key = readPrivate(privateKeyPem);
    Ctx ctx(EVP_MD_CTX_new());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return {};
    QByteArray out(64, '\0');
    // Goes in as the room in out and comes back as the bytes written.
    size_t length = 64;
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                       reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()))
            != 1
        || length != 64)
        return {};
    return out;
}

KeyPair generate()
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                     &EVP_PKEY_CTX_free);
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        return {};
    Key key(raw);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *text = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &text);
    // text points into memory the BIO owns, so the bytes are copied before it is freed.
    const QByteArray pem(text, int(size));
    return {pem, publicKeyOf(pem)};
}

QByteArray publicKeyOf(const QByteArray &privateKeyPem)
{
    Key key = readPrivate(privateKeyPem);
    QByteArray out(32, '\0');
    size_t length = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(out.data()), &length) != 1
        || length != 32)
        return {};
    return out;
}

} // namespace dovra::updater::Signature
