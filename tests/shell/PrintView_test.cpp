// The records printer, printed to PDF offscreen and read back: the blocks,
// notes that go on over pages, words wider than the column, records taller
// than a page, the page count of a thousand records and the face used.
#include <gtest/gtest.h>

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdio>

#include "shell/PrintView.h"
#include "support/PdfReader.h"
#include "support/QtTestApp.h"

namespace {

SPrintRecord Block(const QString& description, const QString& notes = {})
{
    SPrintRecord record;
    record.description = description;
    record.category = QStringLiteral("Personal");
    record.fields = {{QStringLiteral("Username"), QStringLiteral("ada")},
                     {QStringLiteral("Password"), QStringLiteral("****")}};
    record.notes = notes;
    return record;
}

// Numbered words "w0000 w0001 ..." with a line break after every fifth.
QString NumberedWords(int count, const QString& lineBreak = QStringLiteral("\r\n"))
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0'));
        text += (i % 5 == 4) ? lineBreak : QStringLiteral(" ");
    }
    return text;
}

QStringList Words(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

class PrintViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("VK_KEEP_PDF"));
        if (!dir.autoRemove())
            std::printf("PDFs in %s\n", qPrintable(dir.path()));
    }

    // Prints the records to a PDF of the given page size; its path.
    QString Print(std::vector<SPrintRecord> records, const QPageSize& size = QPageSize(QPageSize::A4),
                  const QString& name = QStringLiteral("out.pdf"))
    {
        view.SetRecords(std::move(records));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString path = dir.filePath(name);
        printer.setOutputFileName(path);
        printer.setPageSize(size);
        printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        EXPECT_TRUE(view.Print(printer));
        pagesLaidOut = view.CountPages(printer);
        return path;
    }

    QTemporaryDir dir;
    CPrintView view;
    int pagesLaidOut = 0;
};

TEST_F(PrintViewTest, BlockShowsDescriptionCategoryFieldsAndNotesInTheCarlitoFace)
{
    SPrintRecord record = Block(QStringLiteral("Harbor Bank"), QStringLiteral("gate code 4471"));
    record.fields.push_back({QStringLiteral("PIN"), QStringLiteral("8812")});
    // Short labels do not narrow the column below "Category".
    SPrintRecord shortLabels = Block(QStringLiteral("Locker"));
    shortLabels.fields = {{QStringLiteral("No"), QStringLiteral("12")}};
    const QString pdf = Print({record, Block(QStringLiteral("Mail Account")), shortLabels});

    EXPECT_EQ(vktest::PdfPageCount(pdf), 1);
    const QString text = vktest::PdfText(pdf);
    for (const char* line :
         {"Harbor Bank", "Category\\s+Personal", "Username\\s+ada", "Password\\s+\\*\\*\\*\\*", "PIN\\s+8812",
          "Notes\\s+gate code 4471", "Mail Account"})
        EXPECT_TRUE(text.contains(QRegularExpression(QString::fromLatin1(line)))) << line << "\n"
                                                                                  << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("Harbor Bank")), text.indexOf(QStringLiteral("Mail Account")));
    // The second record has no notes: one "Notes" label in all.
    EXPECT_EQ(text.count(QStringLiteral("Notes")), 1);
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("Category\\s+Personal"))), 3);
    EXPECT_TRUE(vktest::PdfFonts(pdf).contains(QStringLiteral("Carlito")))
        << vktest::PdfFonts(pdf).toStdString();
}

// Notes longer than the rest of the page go on at the top of the next page;
// no word is lost and the record after them follows.
TEST_F(PrintViewTest, LongNotesGoOnOnTheNextPages)
{
    struct SCase
    {
        const char* name;
        QString lineBreak;
    };
    for (const SCase& c : {SCase{"CR LF", QStringLiteral("\r\n")}, SCase{"LF alone", QStringLiteral("\n")}}) {
        SCOPED_TRACE(c.name);
        const QString notes = NumberedWords(2500, c.lineBreak);
        const QString pdf =
            Print({Block(QStringLiteral("First")), Block(QStringLiteral("Long Notes"), notes),
                   Block(QStringLiteral("After The Notes"))},
                  QPageSize(QPageSize::A4), QString::fromLatin1(c.name).replace(u' ', u'_') + ".pdf");
        const int pages = vktest::PdfPageCount(pdf);
        EXPECT_GE(pages, 3);
        EXPECT_EQ(pages, pagesLaidOut);

        // Every word once, in order, between the band and the next record.
        QStringList printed;
        for (const QString& word : Words(vktest::PdfText(pdf)))
            if (word.size() == 5 && word.startsWith(u'w'))
                printed << word;
        EXPECT_EQ(printed, Words(notes));
        // Five words to a line, as the line breaks say.
        EXPECT_TRUE(vktest::PdfText(pdf, 1, 1).contains(QRegularExpression(QStringLiteral(
            "Notes\\s+w0000 w0001 w0002 w0003 w0004 *\\n *w0005 w0006 w0007 w0008 w0009 *\\n"))));
        // The second page starts with notes, the last ends with the next record.
        const QStringList second = Words(vktest::PdfText(pdf, 2, 2));
        ASSERT_FALSE(second.isEmpty());
        EXPECT_TRUE(second.first().startsWith(u'w')) << second.first().toStdString();
        EXPECT_TRUE(vktest::PdfText(pdf, pages, pages).contains(QStringLiteral("After The Notes")));
    }
}

TEST_F(PrintViewTest, WordWiderThanTheColumnIsBrokenOverLines)
{
    QString word;
    for (int i = 0; i < 60; ++i)
        word += QStringLiteral("abcdefghij").at(i % 10) + QString::number(i % 10);
    word = word.repeated(3); // 360 characters, several lines wide
    const QString pdf = Print(
        {Block(QStringLiteral("Long Word"), QStringLiteral("before ") + word + QStringLiteral(" after"))});
    const QString text = vktest::PdfText(pdf);
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("Notes")))
            lines << trimmed.mid(5).trimmed();
        else if (!lines.isEmpty() && !trimmed.isEmpty())
            lines << trimmed;
    }
    ASSERT_GE(lines.size(), 3) << text.toStdString();
    // "before" alone on the label's line, the word from a line of its own.
    EXPECT_EQ(lines.first(), QStringLiteral("before"));
    EXPECT_EQ(lines.mid(1).join(QString()).remove(QStringLiteral("after")), word);
}

// A record that never fits an empty page gets one of its own, cut at the
// bottom, and printing goes on with the next record.
TEST_F(PrintViewTest, RecordTallerThanAPageTakesOnePageAndPrintingGoesOn)
{
    std::vector<SPrintRecord> records;
    for (int r = 0; r < 3; ++r) {
        SPrintRecord record = Block(QStringLiteral("Tall %1").arg(r));
        record.fields.clear();
        for (int f = 1; f <= 9; ++f)
            record.fields.push_back({QStringLiteral("Label %1").arg(f), QStringLiteral("value %1").arg(f)});
        records.push_back(record);
    }
    // About eight lines of 15 points between the margins.
    const QString pdf = Print(records, QPageSize(QSizeF(100, 70), QPageSize::Millimeter));
    EXPECT_EQ(vktest::PdfPageCount(pdf), 3);
    EXPECT_EQ(pagesLaidOut, 3);
    for (int page = 1; page <= 3; ++page) {
        const QString text = vktest::PdfText(pdf, page, page);
        EXPECT_TRUE(text.contains(QStringLiteral("Tall %1").arg(page - 1))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("value 1")));
        // Cut at the bottom: the last fields are not on the page.
        EXPECT_FALSE(text.contains(QStringLiteral("value 9")));
    }
}

// Notes on a page too small for the notes' label line and one more still
// go on a line a page, and end.
TEST_F(PrintViewTest, NotesOnATinyPageEnd)
{
    const QString pdf = Print({Block(QStringLiteral("Tiny"), NumberedWords(12))},
                              QPageSize(QSizeF(150, 28), QPageSize::Millimeter));
    const int pages = vktest::PdfPageCount(pdf);
    EXPECT_GT(pages, 1);
    EXPECT_LT(pages, 20);
    EXPECT_EQ(pages, pagesLaidOut);
    EXPECT_TRUE(vktest::PdfText(pdf, pages, pages).contains(QStringLiteral("w0011")));
}

TEST_F(PrintViewTest, ThousandRecordsPrintOnTheirPagesOnceEach)
{
    std::vector<SPrintRecord> records;
    for (int i = 0; i < 1000; ++i)
        records.push_back(Block(QStringLiteral("Record %1 end").arg(i, 4, 10, QLatin1Char('0')),
                                i % 3 ? QString() : QStringLiteral("a short note for %1").arg(i)));
    const QString pdf = Print(records);
    const int pages = vktest::PdfPageCount(pdf);
    EXPECT_EQ(pages, pagesLaidOut);
    // Between the band, the category, two fields and the gaps, a block takes
    // six to seven lines: an A4 page holds about seven blocks.
    EXPECT_GT(pages, 100);
    EXPECT_LT(pages, 200);
    // Every record once, in order.
    QStringList expected, printed;
    for (int i = 0; i < 1000; ++i)
        expected << QStringLiteral("Record %1 end").arg(i, 4, 10, QLatin1Char('0'));
    auto found = QRegularExpression(QStringLiteral("Record \\d{4} end")).globalMatch(vktest::PdfText(pdf));
    while (found.hasNext())
        printed << found.next().captured();
    EXPECT_EQ(printed, expected);

    const QString gallery = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(gallery);
    EXPECT_TRUE(vktest::PdfPageToPng(pdf, 1, 75, gallery + QStringLiteral("/print-first-page")));
}

TEST_F(PrintViewTest, PageRangePrintsOnlyThosePages)
{
    std::vector<SPrintRecord> records;
    for (int i = 0; i < 60; ++i)
        records.push_back(Block(QStringLiteral("Ranged %1 end").arg(i)));
    view.SetRecords(records);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString all = dir.filePath(QStringLiteral("all.pdf"));
    printer.setOutputFileName(all);
    ASSERT_TRUE(view.Print(printer));
    const QString second = vktest::PdfText(all, 2, 2);

    const QString part = dir.filePath(QStringLiteral("part.pdf"));
    printer.setOutputFileName(part);
    printer.setPageRanges(QPageRanges::fromString(QStringLiteral("2")));
    ASSERT_TRUE(view.Print(printer));
    EXPECT_EQ(vktest::PdfPageCount(part), 1);
    EXPECT_EQ(vktest::PdfText(part), second);
}

TEST_F(PrintViewTest, JobThatCannotStartPrintsNothing)
{
    view.SetRecords({Block(QStringLiteral("Nowhere"))});
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("no/such/folder/out.pdf")));
    EXPECT_FALSE(view.Print(printer));
}

} // namespace
