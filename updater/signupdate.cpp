// sign-update KEYFILE FILE: writes FILE.sig, the Ed25519 signature of FILE under the private key
// in KEYFILE (PEM, as `openssl genpkey -algorithm ed25519` writes it), for the update host to
// serve beside FILE. Prints the raw public key in base64, the value of [Web] UpdateKey.

#include "signature.h"

#include <QFile>
#include <cstdio>

using namespace dovra::updater;

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: sign-update KEYFILE FILE\n");
        return 2;
    }
    QFile keyFile(QFile::decodeName(argv[1]));
    QFile file(QFile::decodeName(argv[2]));
    if (!keyFile.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sign-update: cannot read %s\n", keyFile.isOpen() ? argv[2] : argv[1]);
        return 1;
    }
    const QByteArray key = keyFile.readAll();
    const QByteArray signature = Signature::sign(file.readAll(), key);
    if (signature.isEmpty()) {
        std::fprintf(stderr, "sign-update: %s is not an Ed25519 private key\n", argv[1]);
        return 1;
    }
    QFile out(file.fileName() + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signature) != signature.size() || !out.flush()) {
        std::fprintf(stderr, "sign-update: cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    std::printf("%s\n", Signature::publicKeyOf(key).toBase64().constData());
    return 0;
}
