// Reads printed PDF files back with the poppler tools: the text, the page
// count and the fonts, and a page as a picture.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace vktest {

// The tool's standard output; a failed run fails the test and answers "".
inline QString RunPopplerTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << tool.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of the PDF, or of pages first to last, laid out as on paper
// (a label and its value share a line).
inline QString PdfText(const QString& pdf, int first = 0, int last = 0)
{
    QStringList arguments{QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (first > 0)
        arguments << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    arguments << pdf << QStringLiteral("-");
    return RunPopplerTool(QStringLiteral("pdftotext"), arguments);
}

inline int PdfPageCount(const QString& pdf)
{
    const QString info = RunPopplerTool(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

inline QString PdfFonts(const QString& pdf)
{
    return RunPopplerTool(QStringLiteral("pdffonts"), {pdf});
}

// Page `page` as a PNG at `dpi`, written to `stem` + ".png".
inline bool PdfPageToPng(const QString& pdf, int page, int dpi, const QString& stem)
{
    RunPopplerTool(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-r"),
                    QString::number(dpi), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                    QString::number(page), pdf, stem});
    return QFile::exists(stem + QStringLiteral(".png"));
}

} // namespace vktest
