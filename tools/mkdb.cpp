// Writes an empty library database: both tables and the top category's row.
#include "storage/Errors.h"
#include "storage/LawDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: zelvora-mkdb FILE [TOP-CATEGORY-NAME]\n");
        return 2;
    }
    const QString file = args.at(1);
    const QString top = args.size() > 2 ? args.at(2) : QStringLiteral("政策法规");
    if (QFile::exists(file)) {
        std::fprintf(stderr, "zelvora-mkdb: %s exists already\n", qPrintable(file));
        return 1;
    }
    {
        // Create the empty file, then open it the way the program does.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "zelvora-mkdb: cannot create %s\n", qPrintable(file));
            return 1;
        }
    }
    try {
        AdoConnection db;
        db.open(file);
        LawSql::createSchema(db, top);
    } catch (const ZError &e) {
        std::fprintf(stderr, "zelvora-mkdb: %s\n", e.what());
        QFile::remove(file);
        return 1;
    }
    return 0;
}
