/*
 * Turns passwords into storable text in two ways: a salted one-way hash that can only be checked,
 * and an encrypted form that can be opened again with a key file in the user's config folder. Each
 * stored value starts with a marker that decides how it is read; without one it is treated as
 * plain text. Encrypting creates the key file when it is missing or has the wrong length, while
 * decrypting only reads it. Failures while storing throw, whereas failures while checking or
 * opening a stored value give false or nothing.
 */
#include "core/passwords.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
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
        throw std::runtime_error("无法取得随机数，密码没有保存");
    return b;
}

QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    const QByteArray pw = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pw.constData(), int(pw.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        throw std::runtime_error("密码计算失败");
    return out;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It reads the same count
// from both sides, so the sizes must be compared first.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    // The default decoding skips invalid characters and would turn a damaged value into other
    // bytes; aborting reports the damage instead.
    const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}
} // namespace

bool PasswordHash::iterationsAllowed(qint64 iterations)
{
    return iterations >= MinIterations && iterations <= MaxIterations;
}

QString PasswordHash::make(const QString &password, int iterations)
{
    if (!iterationsAllowed(iterations))
        throw std::invalid_argument("密码计算次数超出允许范围");
    // A fresh salt for each call makes the same password give a different stored value each time.
    const QByteArray salt = randomBytes(SaltBytes);
    // Base64 text contains no '$', so verify can split the fields on it without escaping.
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
    // With the marker cut off, "600000$<salt>$<hash>" splits into exactly three parts; an extra or
    // missing '$' makes the value fail.
    const QStringList parts = stored.mid(Marker.size()).split(u'$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    const qint64 iterations = parts[0].toLongLong(&ok);
    const auto salt = strictBase64(parts[1]);
    const auto hash = strictBase64(parts[2]);
    // The count is checked while still 64 bits wide, so the cast to int below cannot cut it.
    // Checking before pbkdf2 runs also keeps a damaged count from causing a very long calculation.
    if (!ok || !iterationsAllowed(iterations) || !salt || !hash || salt->isEmpty() || hash->size() != HashBytes)
        return false;
    return sameBytes(pbkdf2(typed, *salt, int(iterations)), *hash);
}

QString ProtectedPassword::keyFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("DovraBook2012/login.key"));
}

namespace {
// The key is filled only when the status is Ok. Missing and Broken allow a new key to be made,
// while Exposed and Unreadable stop it, so a file that may still hold a good key is not replaced.
struct KeyFile
{
    enum Status { Ok, Missing, Broken, Exposed, Unreadable } status;
    QByteArray key;
};

// Reads the key file; one that group or others may read or write is not used.
KeyFile readKey(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {errno == ENOENT ? KeyFile::Missing : KeyFile::Unreadable, {}};
    // Type and permissions are taken from the open descriptor, so they describe the same file the
    // key is read from.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {KeyFile::Unreadable, {}};
    }
    // Any bit for group or others counts: 0640 leaves 040 and is refused, 0600 leaves 0 and
    // passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        return {KeyFile::Exposed, {}};
    }
    // One byte more than a key is asked for, so an overlong file gives n = 33 and counts as Broken
    // instead of being silently cut to 32.
    QByteArray key(KeyBytes + 1, '\0');
    ssize_t n = 0;
    // A read may return less than asked, so this goes on until the buffer is full or read gives 0
    // at the end of the file.
    for (ssize_t r; n < key.size() && (r = ::read(fd, key.data() + n, size_t(key.size() - n))) != 0;) {
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return {KeyFile::Unreadable, {}};
        }
        n += r;
    }
    ::close(fd);
    if (n != KeyBytes)
        return {KeyFile::Broken, {}};
    key.truncate(KeyBytes);
    return {KeyFile::Ok, key};
}

[[noreturn]] void refuseKey(const KeyFile &k, const QString &path)
{
    if (k.status == KeyFile::Exposed)
        throw std::runtime_error(QStringLiteral("登录密钥文件 %1 可被其他用户读取或修改，为安全起见不使用它。"
                                                "请把它的权限改为只有自己可读写（chmod 600）后再试。")
                                     .arg(path)
                                     .toStdString());
    throw std::runtime_error(QStringLiteral("无法读取登录密钥文件 %1").arg(path).toStdString());
}

// A write may take only part of the bytes, so the rest is sent again from where it stopped. A
// result of 0 counts as failure, which keeps the loop from spinning forever.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += w;
    }
    return true;
}

// Makes a new key and puts it in place: under a lock shared with other processes doing the same,
// written whole to a temporary file beside it and synced first, so nobody ever reads half a key
// and a key someone else put there first is kept.
QByteArray makeKey(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Only the last folder is made with mode 0700; its parents get the default permissions. The
    // results are not checked here, because a folder that cannot be used makes mkstemp fail below.
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    const QByteArray native = QFile::encodeName(path);

    // The lock file is left in place: if it were deleted, two processes could each hold a lock on
    // a different file of that name. When it cannot be opened the work goes on without a lock, and
    // the no-replace steps below still keep a key that appears meanwhile.
    const int lock = ::open(QFile::encodeName(folder + QStringLiteral("/.login.key.lock")).constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (lock >= 0)
        while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
        }
    // Closing the descriptor also releases the flock, on every way out including exceptions.
    const auto unlock = qScopeGuard([lock] {
        if (lock >= 0)
            ::close(lock);
    });

    // Read again under the lock, as another process may have finished its key after userKey
    // looked.
    const KeyFile current = readKey(native);
    if (current.status == KeyFile::Ok)
        return current.key;
    if (current.status != KeyFile::Missing && current.status != KeyFile::Broken)
        refuseKey(current, path);

    // The temporary file lies in the same folder because link and rename work only within one file
    // system.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.login.key.XXXXXX"));
    const int fd = ::mkstemp(temp.data()); // 0600
    if (fd < 0)
        throw std::runtime_error(QStringLiteral("无法创建登录密钥文件 %1").arg(path).toStdString());
    // After a link this removes the second name of the key file; after a rename the name is
    // already gone and the unlink does nothing.
    const auto removeTemp = qScopeGuard([&temp] { ::unlink(temp.constData()); });
    const QByteArray key = randomBytes(KeyBytes);
    // Synced before it gets its final name, so a crash cannot leave that name on a file whose
    // contents never reached the disk.
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        throw std::runtime_error(QStringLiteral("无法写入登录密钥文件 %1").arg(path).toStdString());

    int rc;
    if (current.status == KeyFile::Missing) {
        // Never replaces a key that appeared meanwhile.
        rc = ::link(temp.constData(), native.constData());
        if (rc != 0 && errno != EEXIST) // a file system without hard links
            rc = ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, native.constData(), RENAME_NOREPLACE);
        if (rc != 0 && errno == EEXIST) {
            // The other process's key is the one on disk, so it must be returned; text encrypted
            // with our own could not be opened later.
            const KeyFile theirs = readKey(native);
            if (theirs.status != KeyFile::Ok)
                refuseKey(theirs, path);
            return theirs.key;
        }
    } else {
        rc = ::rename(temp.constData(), native.constData()); // the broken file goes
    }
    if (rc != 0)
        throw std::runtime_error(QStringLiteral("无法写入登录密钥文件 %1").arg(path).toStdString());
    // Syncing the folder makes the new name itself last through a crash. A failure here is
    // ignored, as the key is already in place.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return key;
}

// The user's key; made first when asked to and there is none yet (or only a broken one).
std::optional<QByteArray> userKey(bool create)
{
    const QString path = ProtectedPassword::keyFilePath();
    const KeyFile k = readKey(QFile::encodeName(path));
    if (k.status == KeyFile::Ok)
        return k.key;
    if (!create)
        return std::nullopt;
    if (k.status != KeyFile::Missing && k.status != KeyFile::Broken)
        refuseKey(k, path);
    return makeKey(path);
}

// Frees the context on every return and throw. The context may be null when allocation failed, so
// users test it first. An object must not be copied, or both copies would free the same context.
struct CipherCtx
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};
} // namespace

QString ProtectedPassword::protect(const QString &password)
{
    // With true, userKey either returns a key or throws, so the optional is never empty here.
    const auto key = userKey(true);
    // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
    const QByteArray nonce = randomBytes(NonceBytes);
    const QByteArray plain = password.toUtf8();
    QByteArray out = nonce;
    // Layout is nonce, cipher text, tag: an 8-byte password gives 12 + 8 + 16 = 36 bytes, with the
    // cipher text at 12 and the tag at 20.
    out.resize(NonceBytes + plain.size() + TagBytes);
    auto *cipher = reinterpret_cast<unsigned char *>(out.data()) + NonceBytes;
    CipherCtx c;
    int len = 0;
    int total = 0;
    // The cipher is chosen first and the key and nonce are given last, because the nonce length
    // has to be set in between.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key->constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) != 1
        || EVP_EncryptUpdate(c.ctx, cipher, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                             int(plain.size())) != 1)
        throw std::runtime_error("密码加密失败");
    total = len;
    // GCM cipher text is as long as the plain text and the final step adds nothing, so the tag
    // goes right after plain.size() bytes.
    if (EVP_EncryptFinal_ex(c.ctx, cipher + total, &len) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TagBytes, cipher + plain.size()) != 1)
        throw std::runtime_error("密码加密失败");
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
    // An empty password still takes 28 bytes, nonce plus tag; anything shorter cannot have come
    // from protect.
    if (!data || data->size() < NonceBytes + TagBytes)
        return std::nullopt;
    std::optional<QByteArray> key;
    try {
        // No key is created here, since a new one could not open text encrypted under an old one.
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
    // The tag must be set before the final step, which checks it. Until that succeeds the
    // decrypted bytes are unproven, so with another key or altered data the whole result is
    // dropped.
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
