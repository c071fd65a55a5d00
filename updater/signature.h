#pragma once

#include <QByteArray>
#include <QString>

namespace dovra::updater {

// Ed25519 signatures of updates: raw 64-byte signatures, raw 32-byte public keys (as
// `openssl pkeyutl -sign -rawin` and the DER key's last 32 bytes give them). A release's .sig
// signs its updateMessage, so a file signed for one version cannot pass for another.
namespace Signature {
// "DovraBook2012 update\nversion=<version>\nsha256=<64 lowercase hex digits>\n": the version as
// the host announces it (without surrounding blanks) and the file's SHA-256. One field a line, the
// version only digits and dots, so no two releases give the same message.
QByteArray updateMessage(const QString &version, const QByteArray &sha256);
// The SHA-256 of a file's content; empty when it cannot be read.
QByteArray fileSha256(const QString &path);
// True only when `signature` is a valid signature of `data` under `publicKey`.
bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKey);
// Signs with a private key in PEM form; empty when the key is not an Ed25519 private key.
QByteArray sign(const QByteArray &data, const QByteArray &privateKeyPem);
// A new key pair: the private key in PEM form and the raw public key.
struct KeyPair
{
    QByteArray privateKeyPem;
    QByteArray publicKey;
};
KeyPair generate();
// The raw public key of a PEM private key; empty when it is not one.
QByteArray publicKeyOf(const QByteArray &privateKeyPem);
} // namespace Signature

} // namespace dovra::updater
