#pragma once
// What the windows remember of their look between runs (column widths, the splitter, the last
// category and the open nodes), in the user's own settings, one group per library. It is kept
// apart from "LawConfig.ini", which belongs to the library and whose keys are fixed.
#include <QString>
#include <QVariant>

class ViewMemory {
public:
    // `appDir` is the application folder: each library remembers its own view.
    explicit ViewMemory(const QString &appDir);

    QVariant value(const QString &key, const QVariant &fallback = QVariant()) const;
    // False when the settings could not be written; the view is then forgotten, nothing else.
    bool setValue(const QString &key, const QVariant &value);

    // The user's settings file (for tests and for the record).
    static QString fileName();

private:
    QString m_group;
};
