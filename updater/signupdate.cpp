// sign-update KEYFILE FILE VERSION: writes FILE.sig, the Ed25519 signature under the private key
// in KEYFILE (PEM, as `openssl genpkey -algorithm ed25519` writes it) of the release FILE as
// version VERSION (Signature::updateMessage), for the update host to serve beside FILE while its
// VersionUrl answers VERSION. Prints the raw public key in base64, the value of [Web] UpdateKey.

#include "signature.h"
#include "updateversion.h"

#include <QFile>
#include <cstdio>

using namespace dovra::updater;

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: sign-update KEYFILE FILE VERSION\n");
        return 2;
    }
    const QString version = QString::fromLocal8Bit(argv[3]).trimmed();
    if (!UpdateVersion::valid(version)) {
        std::fprintf(stderr, "sign-update: %s is not a version (numbers joined by dots, such as 13 or 12.1)\n", argv[3]);
        return 2;
    }
    QFile keyFile(QFile::decodeName(argv[1]));
    const QString fileName = QFile::decodeName(argv[2]);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sign-update: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray sha256 = Signature::fileSha256(fileName);
    if (sha256.isEmpty()) {
        std::fprintf(stderr, "sign-update: cannot read %s\n", argv[2]);
        return 1;
    }
    const QByteArray key = keyFile.readAll();
    const QByteArray signature = Signature::sign(Signature::updateMessage(version, sha256), key);
    if (signature.isEmpty()) {
        std::fprintf(stderr, "sign-update: %s is not an Ed25519 private key\n", argv[1]);
        return 1;
    }
    QFile out(fileName + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(signature) != signature.size() || !out.flush()) {
        std::fprintf(stderr, "sign-update: cannot write %s\n", qPrintable(out.fileName()));
        return 1;
    }
    std::printf("%s\n", Signature::publicKeyOf(key).toBase64().constData());
    return 0;
}
