#pragma once

#include <QIODevice>
#include <minizip/unzip.h>

namespace dovra {

// One member of a zip file, unpacked as it is read, through the system's minizip (the library
// libxlsxwriter writes with; QuaZip carries its own copy of the same functions, and the two in one
// process call each other's). Reading fails past the member's limit: its unpacked size, or its
// packing ratio once past the first MiB (a zip bomb packs a thousand times over). minizip never
// unpacks more than the zip's directory says, so what the directory says is checked before
// anything is unpacked; what comes out is counted all the same.
class ZipMember : public QIODevice
{
public:
    enum class Failure { None, Missing, Broken, TooLarge, TooPacked };

    ZipMember(unzFile zip, const char *name, qint64 limit, int ratio, qint64 fileSize);
    ~ZipMember() override;

    bool isSequential() const override { return true; }
    Failure failure() const { return m_failure; }
    qint64 unpacked() const { return m_unpacked; }

    // The rest of the member read to its end, so that a damaged one fails its check.
    void finish();

protected:
    qint64 readData(char *data, qint64 most) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    bool allowed(qint64 unpacked);

    unzFile m_zip;
    qint64 m_limit;
    int m_ratio;
    qint64 m_packed = 0;
    qint64 m_unpacked = 0;
    bool m_open = false;
    Failure m_failure = Failure::None;
};

// What the zip's directory says a member unpacks to, up to the limit; 0 when it is missing.
qint64 zipMemberSize(unzFile zip, const char *name, qint64 limit);

} // namespace dovra
