#pragma once

#include "db/database.h"
#include "db/query.h"

#include <QObject>
#include <QString>

namespace dovra {

// The data module: owns the one connection every page uses, reads the start page and makes sure
// the two views exist. It has no window.
class Tx_Data : public QObject
{
    Q_OBJECT
public:
    explicit Tx_Data(QObject *parent = nullptr);

    // Opens the data file with its password (both from the program settings). Failures are
    // silent here: the first query that needs the connection reports them.
    void DataModuleCreate();

    Database ADOConnection1;
    Query ADOQuery1{ADOConnection1}; // settings row
    Query ADOQuery3{ADOConnection1}; // view statements

    QString StartPage; // skinx of the settings row; empty when it could not be read

    static const QString CreateFenleiView;
    static const QString DropZAllView;
    static const QString CreateZAllView;
};

// The program's data module; set while it exists.
extern Tx_Data *x_Data;

} // namespace dovra
