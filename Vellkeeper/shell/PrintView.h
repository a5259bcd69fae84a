// The records printer: one block per record, a grey band with the
// description, then the category, every field that holds a value and the
// notes, word-wrapped in the value column. A record is never split over two
// pages; only its notes go on on the next page when they do not fit. The
// printer works on its own copies of the records.
#pragma once

#include "shell/PrintRecord.h"

#include <QFont>
#include <QFontMetricsF>
#include <cstddef>
#include <optional>
#include <vector>

class IPrintCanvas;
class QPaintDevice;
class QPrinter;
class QWidget;

class CPrintView
{
public:
    // The most pages one job prints.
    static constexpr int kMaxPages = 65535;
    // The printing face, metric-compatible with the one the layout was made
    // for, at 15 points.
    static constexpr const char* kFaceName = "Carlito";
    static constexpr qreal kPointSize = 15;

    CPrintView();

    // Takes over the records to print.
    void SetRecords(std::vector<SPrintRecord> records);
    const std::vector<SPrintRecord>& Records() const { return m_records; }

    // The print preview of the records, from which the user prints through
    // the print dialog (a printer, or a PDF file). True when printed; a
    // print that failed is told to the user.
    bool PrintRecords(QWidget* parent);

    // Prints on the printer: every page, or those of its page range. False
    // when the job could not start, or a page failed and the job was aborted.
    bool Print(QPrinter& printer);

    // The pages the records take on this device, laid out without drawing.
    int CountPages(const QPaintDevice& device);

    // The steps of a job: the font and the page's measures for this device,
    // then one page at a time. PrintPage draws the next page on the canvas
    // and says whether another page follows.
    void BeginPrinting(const QPaintDevice& device);
    bool PrintPage(IPrintCanvas& canvas);

    qreal LineHeight() const { return m_lineHeight; }
    qreal PageHeight() const { return m_pageHeight; }

private:
    // Four lines plus one per field; the notes are not counted.
    qreal EstimateRecordHeight(const SPrintRecord& record) const;
    qreal GetLabelColumnWidth(const SPrintRecord& record) const;
    qreal TextWidth(const QString& text) const;
    void DrawRecordHeader(IPrintCanvas& canvas, const SPrintRecord& record);
    // False when the notes were cut at the page's bottom.
    bool DrawRecordBody(IPrintCanvas& canvas, const SPrintRecord& record);
    // Draws the notes from m_notesFrom on, from the current position; false
    // when they were cut at the page's bottom (m_notesFrom then says where
    // they go on). mustProgress draws the first line even past the bottom,
    // so that every page takes some of the notes.
    bool DrawNotes(IPrintCanvas& canvas, const SPrintRecord& record, bool mustProgress);
    qreal ValueColumnLeft(const SPrintRecord& record) const;

    std::vector<SPrintRecord> m_records;
    QFont m_font;
    std::optional<QFontMetricsF> m_metrics;
    qreal m_lineHeight = 0;
    qreal m_leftMargin = 0;
    qreal m_pageWidth = 0;
    qreal m_pageHeight = 0;
    // The device's measure of the layout's small gaps and lines (made for
    // 600 dots per inch).
    qreal m_unit = 1;
    // The current position on the page.
    qreal m_y = 0;
    // The first record not printed yet.
    std::size_t m_next = 0;
    // Where the notes of that record go on; -1 while the record has not
    // been started.
    qsizetype m_notesFrom = -1;
    // The "Notes" label of that record is on paper.
    bool m_bNotesLabelDrawn = false;
};
