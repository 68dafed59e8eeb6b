// Opening the validity dialog on a big library: the former way (every document read and put into
// the list) beside the dialog as it is (a page of those matching the filter), each run in turn,
// with the resident memory each leaves behind, and the time to show the matches of a typed text.
// Run by hand: build/bin/bench_validity [--docs N] [--runs R] [--shot FILE.png]
#include "BenchHome.h"
#include "app/Startup.h"
#include "library/DocumentService.h"
#include "library/ui/FrmValidity.h"
#include "storage/LawDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double residentMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/zv-validity-home-XXXXXX"));
    UseOwnHome(home);
    Startup::beforeApplication();
    QApplication app(argc, argv);
    Startup::afterApplication(app);
    int docs = 100000, runs = 3;
    QString shot; // a picture of the dialog as it opens
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--docs" && i + 1 < argc) docs = std::max(1, atoi(argv[++i]));
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
        else if (a == "--shot" && i + 1 < argc) shot = QString::fromLocal8Bit(argv[++i]);
    }
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/zv-validity-XXXXXX"));
    const QString file = tmp.path() + QStringLiteral("/Law.mdb");
    QProcess::execute(QCoreApplication::applicationDirPath() + QStringLiteral("/zelvora-mkdb"), {file});
    AdoConnection db;
    db.open(file);
    db.execDirect(QStringLiteral(
        "insert into LawInfo (ParentID, FileName, QueryWord, CallUnit, CallCode, CallDate, Path, ObjName) "
        "select 0, '关于第' || n.i || '号文件的通知.Html', '', '国务院', '国发〔' || (1995 + n.i % 30) || '〕' || (n.i % 997) || '号', "
        "'20240101', '', '01' from (with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) select i from n) n")
                      .arg(docs - 1));
    std::printf("%d documents\n", docs);

    std::vector<double> before, after, typed;
    double memBefore = 0, memAfter = 0;
    for (int r = 0; r < runs; ++r) {
        {
            // The former dialog: the whole library as choices, every one an item of the list.
            const double m0 = residentMb();
            QElapsedTimer t;
            t.start();
            struct Choice { QString id, fileName, callCode; };
            std::vector<Choice> choices;
            for (DocumentService::ListRow &row : DocumentService(db, tmp.path()).ListBranch(QString()))
                choices.push_back({std::move(row.id), std::move(row.fileName), std::move(row.callCode)});
            QListWidget list;
            new QListWidgetItem(QStringLiteral("（无）"), &list);
            for (const Choice &c : choices) {
                auto *item = new QListWidgetItem(c.fileName + QStringLiteral("（") + c.callCode + QStringLiteral("）"), &list);
                item->setData(Qt::UserRole, c.id);
            }
            before.push_back(t.nsecsElapsed() / 1e6);
            choices.shrink_to_fit();
            memBefore = std::max(memBefore, residentMb() - m0);
        }
        {
            const double m0 = residentMb();
            QElapsedTimer t;
            t.start();
            TFormValidity dialog(QStringLiteral("时效性"), db, {QStringLiteral("1")});
            dialog.setRecord({Validity::State::Amended, QString(), QString::number(docs - 1)});
            after.push_back(t.nsecsElapsed() / 1e6);
            if (!shot.isEmpty() && r == 0) {
                dialog.show();
                dialog.LstDocuments->scrollToBottom();
                dialog.grab().save(shot);
            }
            memAfter = std::max(memAfter, residentMb() - m0);
            t.restart();
            dialog.EdtFilter->setText(QStringLiteral("第%1号").arg(docs / 2));
            typed.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::printf("open, former (every document):  %8.1f ms median of %d, resident memory while open +%.0f MB\n", median(before), runs, memBefore);
    std::printf("open, now (first %d):          %8.1f ms median of %d, resident memory while open +%.0f MB\n", TFormValidity::kShown, median(after), runs, memAfter);
    std::printf("a typed text shown:             %8.1f ms median of %d\n", median(typed), runs);
    return 0;
}
