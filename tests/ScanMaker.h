#pragma once
// Scans made the way an office makes them: an official document laid out on an A4 page (the
// organ's red mark, the number, the title, the body, the signature and the date) in one of the
// Noto CJK faces, rendered at a scanner's resolution, a little askew and with specks of noise.
// Shared by the recognition tests and the recognition benchmark (header only: the benchmarks do
// not link the test support).
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTransform>

namespace ScanMaker {

struct Document {
    QString organ = QStringLiteral("江州市人民政府办公室文件");
    QString number = QStringLiteral("江政办发〔2024〕17号");
    QString title = QStringLiteral("江州市人民政府办公室关于加强城市供水安全管理工作的通知");
    QString addressee = QStringLiteral("各区人民政府，市政府各部门：");
    QStringList body{
        QStringLiteral("为进一步加强城市供水安全管理，保障人民群众饮水安全，经市政府同意，现就有关事项通知如下。"),
        QStringLiteral("一、落实供水安全责任。各区人民政府要切实履行属地管理责任，建立健全供水安全管理制度，"
                       "明确责任分工，确保供水设施安全运行。"),
        QStringLiteral("二、加强水质监测。市水务局要会同市卫生健康委员会定期开展水质检测，检测结果每月向社会公布。"),
        QStringLiteral("三、做好应急准备。各供水企业要制定应急预案，储备必要的物资，每年至少组织一次应急演练。"),
    };
    QString signer = QStringLiteral("江州市人民政府办公室");
    QString date = QStringLiteral("2024年3月15日");
};

struct Look {
    QString family = QStringLiteral("Noto Serif CJK SC");
    int dpi = 300;
    double degrees = 0.0; // askew by this much
    double noise = 0.0;   // share of pixels turned to specks, e.g. 0.002
    quint32 seed = 1;
};

// The page as a grey picture of its resolution (A4: 210 × 297 mm).
inline QImage Render(const Document &d, const Look &look)
{
    const double px = look.dpi / 25.4; // pixels per millimetre
    const QSize size(int(210 * px), int(297 * px));
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Official layout: margins 37 mm top, 28 mm left, 26 mm right; body in 三号 (16 pt).
        const double left = 28 * px, right = size.width() - 26 * px, width = right - left;
        double y = 37 * px;
        auto font = [&](double pt, bool bold) {
            QFont f(look.family);
            f.setPixelSize(int(pt / 72.0 * look.dpi));
            f.setBold(bold);
            return f;
        };
        auto centred = [&](const QString &text, const QFont &f, const QColor &c, double gapAfter) {
            p.setFont(f);
            p.setPen(c);
            const QFontMetricsF m(f);
            const QRectF r(left, y, width, m.height() * 3);
            QRectF used;
            p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text, &used);
            y += used.height() + gapAfter * px;
        };
        auto paragraph = [&](const QString &text, const QFont &f, bool indent, Qt::Alignment align = Qt::AlignLeft) {
            p.setFont(f);
            p.setPen(Qt::black);
            const QFontMetricsF m(f);
            const QString shown = indent ? QStringLiteral("\u3000\u3000") + text : text;
            QRectF used;
            p.drawText(QRectF(left, y, width, size.height()), align | Qt::AlignTop | Qt::TextWordWrap, shown, &used);
            y += used.height() + m.height() * 0.25;
        };
        centred(d.organ, font(26, true), QColor(200, 0, 0), 10);
        centred(d.number, font(16, false), Qt::black, 3);
        p.setPen(QPen(QColor(200, 0, 0), 0.6 * px));
        p.drawLine(QPointF(left, y), QPointF(right, y));
        y += 10 * px;
        centred(d.title, font(22, true), Qt::black, 6);
        paragraph(d.addressee, font(16, false), false);
        for (const QString &b : d.body) paragraph(b, font(16, false), true);
        y += 12 * px;
        paragraph(d.signer, font(16, false), false, Qt::AlignRight);
        paragraph(d.date, font(16, false), false, Qt::AlignRight);
    }
    if (look.degrees != 0.0) {
        QImage turned(size, QImage::Format_RGB32);
        turned.fill(Qt::white);
        QPainter p(&turned);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(size.width() / 2.0, size.height() / 2.0);
        p.rotate(look.degrees);
        p.translate(-size.width() / 2.0, -size.height() / 2.0);
        p.drawImage(0, 0, page);
        p.end();
        page = turned;
    }
    QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    if (look.noise > 0) {
        QRandomGenerator rng(look.seed);
        const qint64 specks = qint64(double(grey.width()) * grey.height() * look.noise);
        for (qint64 i = 0; i < specks; ++i) {
            const int x = int(rng.bounded(grey.width())), y = int(rng.bounded(grey.height()));
            grey.scanLine(y)[x] = uchar(rng.bounded(2) ? 20 + rng.bounded(60) : 255);
        }
    }
    grey.setDotsPerMeterX(int(look.dpi / 0.0254 + 0.5));
    grey.setDotsPerMeterY(int(look.dpi / 0.0254 + 0.5));
    return grey;
}

// The text of the document as a reader takes it in (for the accuracy of the recognition).
inline QString Text(const Document &d)
{
    QStringList all{d.organ, d.number, d.title, d.addressee};
    all += d.body;
    all << d.signer << d.date;
    return all.join(QLatin1Char('\n'));
}

// A PDF of the pictures only, one page each, as a scanner writes it: no text at all.
inline bool WriteImagePdf(const QString &path, const QList<QImage> &pages, int dpi = 300)
{
    QPdfWriter pdf(path);
    pdf.setResolution(dpi);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&pdf)) return false;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) pdf.newPage();
        const QRect target(0, 0, pdf.width(), pdf.height());
        p.drawImage(target, pages[i]);
    }
    return p.end();
}

} // namespace ScanMaker
