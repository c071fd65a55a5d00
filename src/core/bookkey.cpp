/*
 * Manages the key a book is encrypted with: which one this run uses, how a book moves to another,
 * and how a forgotten passphrase is found again. A change exports the whole book into a scratch
 * file under the new key, compares it with the source, writes the note beside the data file and
 * only then renames the scratch over the book. The note holds passphrases sealed to a public key
 * whose private half is the recovery code, so sealing needs no code and opening does. The key of
 * the run is shared state that a change does not touch.
 */
#include "core/bookkey.h"

#include "core/datafile.h"
#include "core/ownfile.h"
#include "core/programsettings.h"
#include "core/schemaupgrade.h"
#include "db/database.h"
#include "db/dberror.h"
#include "db/query.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovra {

namespace {

std::optional<BookKey> &bookKeyOfRun()
{
    // Empty means that the run uses the plain database password from the program settings.
    static std::optional<BookKey> key;
    return key;
}

std::function<void(const char *)> &stepHook()
{
    static std::function<void(const char *)> hook;
    return hook;
}

void step(const char *name)
{
    // Called between the stages of a change with "exported", "checked", "noted", "renamed" and
    // "done". An exception from the hook travels like a failure of that stage.
    if (stepHook())
        stepHook()(name);
}

// The first field of a note. A file that starts with anything else counts as a note that cannot be
// read.
const QByteArray NoteMagic = QByteArrayLiteral("DovraBookPassphrase1");
// Sizes in bytes. A sealed passphrase is the ephemeral public key, the nonce, the encrypted text
// and the tag in that order, so it is 32 + 12 + 16 = 60 bytes longer than the UTF-8 text.
constexpr int SealKeyBytes = 32;
constexpr int SealNonceBytes = 12;
constexpr int SealTagBytes = 16;
// 32 symbols of 5 bits each, without 0, 1, 8 and 9. The array's closing zero byte matters to the
// search in codeBytes.
const char Base32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

QString folderText(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

// A scratch name the next start removes when a kill leaves it (".name.<12 hex>.tmp").
QString scratchFor(const QString &path)
{
    const QFileInfo info(path);
    return info.absoluteDir().filePath(
        QStringLiteral(".%1.%2.tmp").arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128).left(12)));
}

bool syncFolder(const QString &path)
{
    // A rename changes the folder, not the file, so the folder needs its own fsync for the new
    // name to survive a power cut.
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool renameOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Writes `bytes` to `path` through a scratch file renamed over it (never through a link there).
void writeFileSafely(const QString &path, const QByteArray &bytes)
{
    const QString scratch = scratchFor(path);
    const int fd = createOwnFile(scratch);
    if (fd < 0)
        throw BookKeyError(QStringLiteral("无法在文件夹“%1”中写入文件，账本密码没有改变。").arg(folderText(path)));
    // The order of this chain matters: all bytes written, then on disk, then the name confirmed,
    // and only then the rename. The first step that fails stops the rest, so the old file at
    // `path` stays as it was.
    bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0
              && namesOpenFile(scratch, fd) && renameOver(scratch, path);
    ::close(fd);
    if (!ok) {
        QFile::remove(scratch);
        throw BookKeyError(QStringLiteral("无法写入文件“%1”，账本密码没有改变。").arg(QDir::toNativeSeparators(path)));
    }
    // The new file is already in place, so the outcome of this sync does not turn the call into an
    // error.
    syncFolder(path);
}

void writeNote(const QString &dataFile, const PassphraseNote &note)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // readPassphraseNote sets the same stream version; the two have to stay equal, as do the order
    // and types of the fields: magic, public key, count, then the sealed items.
    out.setVersion(QDataStream::Qt_6_0);
    out << NoteMagic << note.publicKey << qint32(note.sealed.size());
    for (const QByteArray &s : note.sealed)
        out << s;
    writeFileSafely(passphraseNotePath(dataFile), bytes);
}

// This and the two structs below free their OpenSSL object on every way out of a function; the
// free calls accept null. Do not copy them, since both copies would free the same object.
struct PKey
{
    EVP_PKEY *key = nullptr;
    ~PKey() { EVP_PKEY_free(key); }
};
struct PCtx
{
    EVP_PKEY_CTX *ctx = nullptr;
    ~PCtx() { EVP_PKEY_CTX_free(ctx); }
};
struct CCtx
{
    // The allocation can fail, so users test ctx before the first call.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char *bytesOf(const QByteArray &b)
{
    return reinterpret_cast<const unsigned char *>(b.constData());
}

QByteArray rawPublic(EVP_PKEY *key)
{
    QByteArray out(SealKeyBytes, '\0');
    // Goes in as the room available and comes back as the length written; anything but 32 bytes
    // gives an empty result.
    size_t len = SealKeyBytes;
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(out.data()), &len) != 1 || len != SealKeyBytes)
        return {};
    return out;
}

// The AES key both sides derive: X25519 between `own` and `peer`, then HKDF-SHA256 over the
// two public keys.
QByteArray sharedKey(EVP_PKEY *own, const QByteArray &peerPublic, const QByteArray &ephemeralPublic, const QByteArray &recipientPublic)
{
    // When sealing, the peer is the recipient's key; when opening, it is the ephemeral key from
    // the sealed item. X25519 gives both sides the same secret. Any failure gives an empty array,
    // which callers have to test for.
    PKey peer;
    peer.key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytesOf(peerPublic), size_t(peerPublic.size()));
    PCtx derive;
    derive.ctx = EVP_PKEY_CTX_new(own, nullptr);
    QByteArray secret(SealKeyBytes, '\0');
    size_t len = SealKeyBytes;
    if (!peer.key || !derive.ctx || EVP_PKEY_derive_init(derive.ctx) != 1 || EVP_PKEY_derive_set_peer(derive.ctx, peer.key) != 1
        || EVP_PKEY_derive(derive.ctx, reinterpret_cast<unsigned char *>(secret.data()), &len) != 1 || len != SealKeyBytes)
        return {};
    PCtx hkdf;
    hkdf.ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    // Both sides have to join the keys in this order, ephemeral first, or they derive different
    // keys. The same goes for the info text: with another one, notes already written could no
    // longer be opened.
    const QByteArray salt = ephemeralPublic + recipientPublic;
    const QByteArray info = QByteArrayLiteral("DovraBook2012 book passphrase");
    QByteArray key(SealKeyBytes, '\0');
    size_t keyLen = SealKeyBytes;
    if (!hkdf.ctx || EVP_PKEY_derive_init(hkdf.ctx) != 1 || EVP_PKEY_CTX_set_hkdf_md(hkdf.ctx, EVP_sha256()) != 1
        || EVP_PKEY_CTX_set1_hkdf_salt(hkdf.ctx, bytesOf(salt), int(salt.size())) != 1
        || EVP_PKEY_CTX_set1_hkdf_key(hkdf.ctx, bytesOf(secret), int(secret.size())) != 1
        || EVP_PKEY_CTX_add1_hkdf_info(hkdf.ctx, bytesOf(info), int(info.size())) != 1
        || EVP_PKEY_derive(hkdf.ctx, reinterpret_cast<unsigned char *>(key.data()), &keyLen) != 1)
        return {};
    return key;
}

QString codeText(const QByteArray &privateKey)
{
    QString text;
    // Holds bits not yet written out, newest at the low end. Older bits are pushed out at the top,
    // which does no harm as at most 12 are needed at a time.
    quint32 buffer = 0;
    int bits = 0;
    for (const char c : privateKey) {
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            text += QLatin1Char(Base32[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // 32 bytes are 256 bits: 51 symbols take 255 and the last bit is padded with four zeros into a
    // 52nd. In groups of four that makes 13 groups.
    if (bits > 0)
        text += QLatin1Char(Base32[(buffer << (5 - bits)) & 31]);
    QString grouped;
    for (int i = 0; i < text.size(); i += 4)
        grouped += (i ? QStringLiteral("-") : QString()) + text.mid(i, 4);
    return grouped;
}

std::optional<QByteArray> codeBytes(const QString &code)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    // Case, dashes and spaces make no difference, so a code may be typed without its grouping.
    for (QChar c : code.toUpper()) {
        if (c == u'-' || c.isSpace())
            continue;
        // Letters a hand may write for the digits the code never uses.
        if (c == u'0')
            c = u'O';
        else if (c == u'1')
            c = u'I';
        else if (c == u'8')
            c = u'B';
        // strchr also finds the closing zero byte when asked for a null character; the test of *at
        // below turns that away.
        const char *at = c.unicode() < 128 ? std::strchr(Base32, char(c.unicode())) : nullptr;
        if (!at || !*at)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(at - Base32);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    // 52 symbols carry 260 bits, which is 32 bytes with 4 bits left over. Those padding bits are
    // ignored, while a code with too few or too many symbols fails here.
    if (out.size() != SealKeyBytes)
        return std::nullopt;
    return out;
}

// Every row of every table of `a` is in `b` in the same number (what an export must keep).
void checkSameRows(Database &a, Database &b)
{
    Query tables(a);
    // Names starting with sqlite_ are reserved for the engine's own tables, so they are left out.
    tables.setSql(QStringLiteral("select name from sqlite_master where type = 'table' and name not like 'sqlite_%'"));
    tables.open();
    for (int r = 0; r < tables.rowCount(); ++r) {
        const QString name = tables.value(r, QStringLiteral("name")).toString();
        const QString sql = QStringLiteral("select count(*) as n from \"%1\"").arg(name);
        Query qa(a), qb(b);
        qa.setSql(sql);
        qb.setSql(sql);
        qa.open();
        qb.open();
        // Compares the number of rows, not what is in them; a table absent from the copy makes its
        // count query fail.
        if (qa.field(QStringLiteral("n")) != qb.field(QStringLiteral("n")))
            throw DbError(QStringLiteral("copy differs in %1").arg(name));
    }
}

// Exports the book open as `source` into the new file `target` under `key`, checks it and
// flushes it. The scratch is held (locked) while written, so no other start removes it.
void exportUnderKey(Database &source, const QString &target, const BookKey &key)
{
    const int fd = createOwnFile(target);
    if (fd < 0)
        throw BookKeyError(QStringLiteral("无法在文件夹“%1”中写入文件（不允许写入，或者已有同名的文件），账本密码没有改变。")
                               .arg(folderText(target)));
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Guards run in reverse order, so the detach below comes before this close, and the lock lasts
    // through the whole export and check.
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    // Read up front because sqlcipher_export does not carry user_version over; it is set on the
    // copy by hand below.
    const int version = schemaVersionOf(source);
    {
        Query attach(source);
        attach.setSql(QStringLiteral("ATTACH DATABASE :file AS rekeyed KEY :key"));
        // An absolute path, so the engine opens the very file created above whatever the working
        // folder is.
        attach.bind(QStringLiteral("file"), QFileInfo(target).absoluteFilePath());
        attach.bind(QStringLiteral("key"), key.secret);
        attach.exec();
    }
    // For the error paths: it frees the name "rekeyed" on the source connection. After a normal
    // run the database is already detached, and the error from this second attempt is swallowed.
    const auto detach = qScopeGuard([&source] {
        try {
            source.execScript(QStringLiteral("DETACH DATABASE rekeyed"));
        } catch (...) {
        }
    });
    // The cipher settings have to come before the first page is written. The rounds come from the
    // key itself, because opening the file later with that key has to derive with the same count.
    source.execScript(QStringLiteral("PRAGMA rekeyed.cipher_page_size = 4096; PRAGMA rekeyed.kdf_iter = %1;"
                                     " PRAGMA rekeyed.cipher_use_hmac = ON; PRAGMA rekeyed.journal_mode = MEMORY;")
                          .arg(key.rounds));
    source.execScript(QStringLiteral("SELECT sqlcipher_export('rekeyed')"));
    source.execScript(QStringLiteral("PRAGMA rekeyed.user_version = %1").arg(version));
    // Detached openly here, not left to the guard, so that a failure is reported and the check
    // below starts with the file released.
    source.execScript(QStringLiteral("DETACH DATABASE rekeyed"));
    step("exported");
    {
        Database check;
        // A fresh connection that has nothing but the file and the new key, so this also proves
        // that the key opens it.
        check.open(target, key);
        check.checkIntegrity({});
        checkSameRows(source, check);
    }
    step("checked");
    // The caller renames this file over the only book, so it has to be on disk and still under its
    // name before success is reported.
    if (::fsync(fd) != 0 || !namesOpenFile(target, fd))
        throw DbError(QStringLiteral("not flushed"));
}

} // namespace

BookKey currentBookKey()
{
    // Without a passphrase the settings are read on each call, so a changed database password
    // shows up at once.
    return bookKeyOfRun().value_or(BookKey(programSettings().databasePassword));
}

void setCurrentBookKey(const BookKey &key)
{
    // A plain password is not stored: the reset makes currentBookKey fall back to the settings,
    // whatever secret was passed in here.
    if (key.isPassphrase())
        bookKeyOfRun() = key;
    else
        bookKeyOfRun().reset();
}

QString passphraseNotePath(const QString &dataFile)
{
    return dataFile + QStringLiteral(".passphrase");
}

std::optional<PassphraseNote> readPassphraseNote(const QString &dataFile)
{
    const int fd = openOwnFileForReading(passphraseNotePath(dataFile));
    // No result means that no note could be opened; an empty note, further down, means that there
    // is one but its contents are of no use. Callers have to keep the two apart.
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // At most 64 KiB are read and at most 64 items accepted, so a damaged file cannot ask for much
    // memory. changeBookKey keeps no more than 10.
    QDataStream in(file.read(1 << 16));
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray magic;
    PassphraseNote note;
    qint32 count = 0;
    in >> magic >> note.publicKey >> count;
    // A note it cannot read still says that the book has a passphrase.
    if (magic != NoteMagic || in.status() != QDataStream::Ok || count < 0 || count > 64)
        return PassphraseNote{};
    for (int i = 0; i < count; ++i) {
        QByteArray s;
        in >> s;
        // A note cut short still gives the items read before the break.
        if (in.status() != QDataStream::Ok)
            break;
        note.sealed << s;
    }
    return note;
}

RecoveryCode newRecoveryCode()
{
    PKey pair;
    pair.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    QByteArray priv(SealKeyBytes, '\0');
    size_t len = SealKeyBytes;
    if (!pair.key || EVP_PKEY_get_raw_private_key(pair.key, reinterpret_cast<unsigned char *>(priv.data()), &len) != 1)
        throw BookKeyError(QStringLiteral("无法生成恢复码。"));
    // The code is the private key itself written as text, and it is not saved here. Whoever gets
    // this result has to show it to the user; only the public key goes into the note.
    return {codeText(priv), rawPublic(pair.key)};
}

QByteArray sealPassphrase(const QByteArray &publicKey, const QString &passphrase)
{
    PKey ephemeral;
    // A new key pair for each sealing. Its private half is freed on return, so afterwards only the
    // holder of the recovery code can derive the key again.
    ephemeral.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!ephemeral.key)
        throw BookKeyError(QStringLiteral("无法生成恢复码。"));
    const QByteArray ephemeralPublic = rawPublic(ephemeral.key);
    const QByteArray key = sharedKey(ephemeral.key, publicKey, ephemeralPublic, publicKey);
    QByteArray nonce(SealNonceBytes, '\0');
    if (key.isEmpty() || RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), SealNonceBytes) != 1)
        throw BookKeyError(QStringLiteral("无法生成恢复码。"));
    const QByteArray plain = passphrase.toUtf8();
    QByteArray cipher(plain.size() + SealTagBytes, '\0');
    CCtx c;
    int len = 0, total = 0;
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    // The cipher is chosen first and the key and nonce are given in a second call, because the
    // nonce length has to be set in between.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, SealNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1
        || EVP_EncryptUpdate(c.ctx, out, &len, bytesOf(plain), int(plain.size())) != 1)
        throw BookKeyError(QStringLiteral("无法生成恢复码。"));
    total = len;
    // GCM keeps the length of the text, so the tag goes right behind plain.size() bytes. A
    // passphrase of 20 bytes gives 32 + 12 + 20 + 16 = 80 bytes in all.
    if (EVP_EncryptFinal_ex(c.ctx, out + total, &len) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, SealTagBytes, out + plain.size()) != 1)
        throw BookKeyError(QStringLiteral("无法生成恢复码。"));
    return ephemeralPublic + nonce + cipher;
}

std::optional<QList<QString>> unsealPassphrases(const PassphraseNote &note, const QString &code)
{
    const auto priv = codeBytes(code);
    if (!priv || note.publicKey.size() != SealKeyBytes)
        return std::nullopt;
    PKey own;
    own.key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytesOf(*priv), size_t(priv->size()));
    // The public key worked out from the typed code has to equal the one in the note. That tells a
    // wrong code (no result) from a right code with nothing to open (an empty list).
    if (!own.key || rawPublic(own.key) != note.publicKey)
        return std::nullopt; // not this book's code
    QList<QString> found;
    for (const QByteArray &sealed : note.sealed) {
        // Too short to hold the fixed parts. Such an item is passed over, like one that fails to
        // decrypt, so one damaged entry does not hide the others.
        if (sealed.size() < SealKeyBytes + SealNonceBytes + SealTagBytes)
            continue;
        const QByteArray ephemeralPublic = sealed.left(SealKeyBytes);
        const QByteArray nonce = sealed.mid(SealKeyBytes, SealNonceBytes);
        const QByteArray body = sealed.mid(SealKeyBytes + SealNonceBytes, sealed.size() - SealKeyBytes - SealNonceBytes - SealTagBytes);
        QByteArray tag = sealed.right(SealTagBytes);
        const QByteArray key = sharedKey(own.key, ephemeralPublic, ephemeralPublic, note.publicKey);
        QByteArray plain(body.size() + 1, '\0');
        CCtx c;
        int len = 0, total = 0;
        auto *out = reinterpret_cast<unsigned char *>(plain.data());
        if (key.isEmpty() || !c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
            || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, SealNonceBytes, nullptr) != 1
            || EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1
            || EVP_DecryptUpdate(c.ctx, out, &len, bytesOf(body), int(body.size())) != 1)
            continue;
        total = len;
        // The tag has to be set before the final call, which compares it. The decrypted bytes are
        // used only after that call succeeds, since before it they could be altered text.
        if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, SealTagBytes, tag.data()) != 1 || EVP_DecryptFinal_ex(c.ctx, out + total, &len) != 1)
            continue;
        found << QString::fromUtf8(plain.constData(), total + len);
    }
    return found;
}

std::optional<QString> recoverPassphrase(const QString &dataFile, const QString &code)
{
    const auto note = readPassphraseNote(dataFile);
    if (!note)
        return std::nullopt;
    const auto phrases = unsealPassphrases(*note, code);
    if (!phrases)
        return std::nullopt;
    // The items come newest first, but the newest need not fit: the note is written before the
    // book is renamed, so a run killed in between leaves the book under an earlier passphrase. The
    // first one that really opens the file is the answer.
    for (const QString &phrase : *phrases) {
        try {
            Database db;
            db.open(dataFile, BookKey::passphrase(phrase));
            return phrase;
        } catch (const DbError &) {
        }
    }
    return std::nullopt;
}

QString passphraseStrength(const QString &passphrase)
{
    // Counts QChar units, not bytes, and comes before the other rules: a short passphrase is
    // refused however mixed it is.
    if (passphrase.size() < ShortestPassphrase)
        return QStringLiteral("太短");
    int kinds = 0;
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : passphrase) {
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
        digit = digit || c.isDigit();
        // Letters without case, such as Chinese characters, fall in this group together with signs
        // and spaces.
        other = other || !(c.isLower() || c.isUpper() || c.isDigit());
    }
    kinds = int(lower) + int(upper) + int(digit) + int(other);
    // Length alone is enough from 16 on. Twelve small letters are one kind and only medium; twelve
    // with small letters, capitals and digits are three kinds and strong.
    if (passphrase.size() >= 16 || (passphrase.size() >= 12 && kinds >= 3))
        return QStringLiteral("强");
    if (passphrase.size() >= 10 || kinds >= 3)
        return QStringLiteral("中等");
    return QStringLiteral("弱");
}

std::optional<RecoveryCode> changeBookKey(Database &db, const QString &dataFile, const BookKey &to, Recovery recovery)
{
    // The export reads through this same connection, so it would carry over edits that may still
    // be rolled back.
    if (db.inTransaction())
        throw BookKeyError(QStringLiteral("还有没保存完的修改，账本密码没有改变。"));
    const QString scratch = scratchFor(dataFile);
    try {
        exportUnderKey(db, scratch, to);
    } catch (const BookKeyError &) {
        QFile::remove(scratch);
        throw;
    } catch (const std::exception &) {
        QFile::remove(scratch);
        throw BookKeyError(QStringLiteral("无法写出新密码下的账本（磁盘空间可能不足，或者不允许写入），账本密码没有改变。"));
    }
    // The note first: once the book is renamed, a start must know to ask for the passphrase.
    std::optional<RecoveryCode> code;
    // Up to the rename the book itself is untouched, so a failure in this block only has to remove
    // the scratch.
    try {
        if (to.isPassphrase()) {
            const std::optional<PassphraseNote> older = readPassphraseNote(dataFile);
            PassphraseNote note;
            if (recovery == Recovery::New) {
                code = newRecoveryCode();
                note.publicKey = code->publicKey;
            } else if (recovery == Recovery::Keep && older && older->publicKey.size() == SealKeyBytes) {
                note = *older;
            }
            if (!note.publicKey.isEmpty()) {
                // Sealing needs only the public key, so the user's existing code goes on working
                // without being typed. The newest is put in front and the oldest drop off the end
                // beyond 10.
                note.sealed.prepend(sealPassphrase(note.publicKey, to.secret));
                while (note.sealed.size() > 10)
                    note.sealed.removeLast();
            } else {
                note.sealed.clear();
            }
            writeNote(dataFile, note);
        }
        step("noted");
    } catch (...) {
        QFile::remove(scratch);
        throw;
    }
    // Connections opened before this, `db` among them, still refer to the replaced file. The
    // caller has to open the book again, and to call setCurrentBookKey, which is not done here.
    if (!renameOver(scratch, dataFile)) {
        QFile::remove(scratch);
        throw BookKeyError(QStringLiteral("无法替换数据文件“%1”，账本密码没有改变。").arg(QDir::toNativeSeparators(dataFile)));
    }
    step("renamed");
    syncFolder(dataFile);
    // The note goes only after the rename, since until then the book on disk still needs its
    // passphrase.
    if (!to.isPassphrase()) {
        QFile::remove(passphraseNotePath(dataFile));
        syncFolder(dataFile);
    }
    step("done");
    // Has a value only when a new recovery code was made, and this is the one time it is handed
    // out.
    return code;
}

void copyUnderKey(const QString &from, const BookKey &fromKey, const QString &to, const BookKey &toKey)
{
    // The source keeps its key, and no passphrase note is written beside the new file.
    Database source;
    source.open(from, fromKey);
    exportUnderKey(source, to, toKey);
}

void setBookKeyStepHook(std::function<void(const char *step)> hook)
{
    // Replaces the hook for the whole process; an empty function turns it off.
    stepHook() = std::move(hook);
}

} // namespace dovra
