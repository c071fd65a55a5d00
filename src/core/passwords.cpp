#include "core/passwords.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace dovra {

namespace {
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
constexpr int KeyBytes = 32;
constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n) != 1)
        throw std::runtime_error("no random bytes available");
    return b;
}

QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}
} // namespace

QString PasswordHash::make(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(SaltBytes);
    return Marker.toString() + QString::number(iterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$'
           + QString::fromLatin1(pbkdf2(password, salt, iterations).toBase64());
}

bool PasswordHash::isHash(const QString &stored)
{
    return stored.startsWith(Marker);
}

bool PasswordHash::verify(const QString &typed, const QString &stored)
{
    if (!isHash(stored)) {
        const QByteArray a = typed.toUtf8();
        const QByteArray b = stored.toUtf8();
        return sameBytes(a, b);
    }
    const QStringList parts = stored.mid(Marker.size()).split(u'$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    const auto salt = strictBase64(parts[1]);
    const auto hash = strictBase64(parts[2]);
    if (!ok || iterations < 1 || !salt || !hash || salt->isEmpty() || hash->size() != HashBytes)
        return false;
    return sameBytes(pbkdf2(typed, *salt, iterations), *hash);
}

QString ProtectedPassword::keyFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("DovraBook2012/login.key"));
}

namespace {
// Reads the user's key; creates it first when asked to and it does not exist yet.
std::optional<QByteArray> userKey(bool create)
{
    const QString path = ProtectedPassword::keyFilePath();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && create) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            const QByteArray key = randomBytes(KeyBytes);
            const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
            ::close(fd);
            if (!written) {
                ::unlink(native.constData());
                throw std::runtime_error("cannot write the login key file");
            }
            return key;
        }
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); // made by someone else meanwhile
    }
    if (fd < 0)
        return std::nullopt;
    QByteArray key(KeyBytes + 1, '\0');
    const ssize_t n = ::read(fd, key.data(), size_t(key.size()));
    ::close(fd);
    if (n != KeyBytes)
        return std::nullopt;
    key.truncate(KeyBytes);
    return key;
}

struct CipherCtx
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};
} // namespace

QString ProtectedPassword::protect(const QString &password)
{
    const auto key = userKey(true);
    if (!key)
        throw std::runtime_error("the login key file cannot be read");
    const QByteArray nonce = randomBytes(NonceBytes);
    const QByteArray plain = password.toUtf8();
    QByteArray out = nonce;
    out.resize(NonceBytes + plain.size() + TagBytes);
    auto *cipher = reinterpret_cast<unsigned char *>(out.data()) + NonceBytes;
    CipherCtx c;
    int len = 0;
    int total = 0;
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key->constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) != 1
        || EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size())) != 1)
        throw std::runtime_error("encryption failed");
    total = len;
    if (EVP_EncryptFinal_ex(c.ctx, cipher + total, &len) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TagBytes, cipher + plain.size()) != 1)
        throw std::runtime_error("encryption failed");
    return Marker.toString() + QString::fromLatin1(out.toBase64());
}

bool ProtectedPassword::isProtected(const QString &stored)
{
    return stored.startsWith(Marker);
}

std::optional<QString> ProtectedPassword::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    const auto data = strictBase64(stored.mid(Marker.size()));
    if (!data || data->size() < NonceBytes + TagBytes)
        return std::nullopt;
    std::optional<QByteArray> key;
    try {
        key = userKey(false);
    } catch (const std::exception &) {
    }
    if (!key)
        return std::nullopt;
    const int cipherLen = int(data->size()) - NonceBytes - TagBytes;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data->constData());
    QByteArray plain(cipherLen, '\0');
    CipherCtx c;
    int len = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key->constData()), bytes) != 1
        || EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(plain.data()), &len, bytes + NonceBytes,
                             cipherLen) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TagBytes,
                               const_cast<unsigned char *>(bytes + NonceBytes + cipherLen)) != 1
        || EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &len) != 1)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace dovra
