#pragma once
// The validity dialog (时效性): the state of one or several documents, the date from which it
// holds and the document of the library that changed it; for one document also what it changed
// and what changed it, each of which can be opened.
#include "library/DocumentService.h"
#include "library/Validity.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class TMaskDateEdit;
class TRzBitBtn;

class TFormValidity : public QDialog {
    Q_OBJECT
public:
    // The changing document is chosen from the catalogue `db`, a page of those matching the filter
    // at a time, never the whole library; `excluded` (the documents being set) are not offered.
    TFormValidity(const QString &caption, AdoConnection &db, QStringList excluded, QWidget *parent = nullptr);
    // The most documents the list shows at once.
    static constexpr int kShown = 200;

    QComboBox *CmbState = nullptr;
    TMaskDateEdit *EdtSince = nullptr;
    QLineEdit *EdtFilter = nullptr; // narrows the documents offered
    QListWidget *LstDocuments = nullptr; // the changing document, first entry "（无）"
    QListWidget *LstLinks = nullptr;     // what it changed and what changed it
    TRzBitBtn *BtnOpenLink = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;

    void setRecord(const Validity::Record &record);
    // The record as the dialog holds it now.
    Validity::Record record() const;
    // The links of one document; none hides the list.
    void setLinks(const std::vector<Validity::Link> &changedBy, const std::vector<Validity::Link> &changes);
    // The document chosen to be opened (the dialog closed by 打开); empty for none.
    QString linkToOpen() const { return m_open; }

private:
    void fillDocuments();
    AdoConnection &m_db;
    QStringList m_excluded;
    QString m_chosen;
    QString m_open;
};
