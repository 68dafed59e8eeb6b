#pragma once
#include <QString>

// The record tied to every category node and to every row of a document list.
// On a node: the category's folder relative to the library folder ("\" separated), its ObjID and
// its code. On a list row: the listed node's folder, the document's ID, and nothing.
struct TMyData {
    QString RelFolder;
    QString RowId;
    QString TypeCode;
};
