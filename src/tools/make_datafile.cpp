// make-datafile DIR: creates DIR/fmy.dll for a new household, protected with the database
// password of DIR/DovraBook2012.ini (or the default one).

#include "core/datafile.h"
#include "core/programsettings.h"
#include "db/dberror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>

using namespace dovra;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // An argument starting with a dash is refused, so a mistyped option does not become a folder
    // name.
    if (args.size() != 2 || args[1].startsWith(u'-')) {
        std::fprintf(stderr, "usage: make-datafile DIR\n"
                             "Creates DIR/fmy.dll, a new household data file; never overwrites one.\n");
        return 2;
    }
    const QString dir = args[1];
    // mkpath also makes the missing parent folders and succeeds when the folder is there already.
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "make-datafile: cannot create folder %s\n", qPrintable(dir));
        return 1;
    }
    const ProgramSettings settings = ProgramSettings::load(dir);
    if (settings.databasePassword.isEmpty()) {
        std::fprintf(stderr,
                     "make-datafile: %s sets an empty database password (Password=); a data file needs one.\n"
                     "Give it a password, or remove the line to use the default one. Nothing was created.\n",
                     qPrintable(settings.iniFile()));
        return 1;
    }
    // Shared by the check before the creation and by the handler after it, so both cases give the
    // same message and exit code.
    const auto exists = [&] {
        std::fprintf(stderr, "make-datafile: %s exists already; not overwritten\n", qPrintable(settings.dataFile()));
        return 1;
    };
    // This answers the ordinary case early; a file that appears between this check and the
    // creation is caught below.
    if (QFileInfo::exists(settings.dataFile()))
        return exists();
    // Handlers are tried in order, so the one for an existing file has to stand before the general
    // one.
    try {
        // Exclusive: when another run made the file first, this one fails and leaves it alone.
        createDataFile(settings.dataFile(), settings.databasePassword);
    } catch (const FileExistsError &) {
        return exists();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make-datafile: %s\n", e.what());
        return 1;
    }
    // The path goes to standard output and the errors to standard error, so a script can read the
    // path by itself.
    std::printf("%s\n", qPrintable(settings.dataFile()));
    return 0;
}
