#pragma once

#include <QByteArray>
#include <QString>

namespace dovra::updater {

// Ed25519 signatures of update files: raw 64-byte signatures over the whole file, raw 32-byte
// public keys (as `openssl pkeyutl -sign -rawin` and the DER key's last 32 bytes give them).
namespace Signature {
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
