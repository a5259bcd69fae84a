// The print job: the preview, the printer's pages and the page range.
#include "shell/PrintView.h"

#include "controls/ModalRunner.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "shell/PrintCanvas.h"

#include <QFile>
#include <QPageRanges>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The product name, which names the print job.
constexpr int IDS_PRODUCT_NAME = 57344;

// A PDF of records is as private as every other file that holds them: a new
// one is made 0600 whatever the umask, and one printed over keeps only its
// owner's bits. The printer then writes into the file as it stands.
void PrepareOutputFile(const QPrinter& printer)
{
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty())
        return;
    const QByteArray path = QFile::encodeName(printer.outputFileName());
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
    } else if (errno == EEXIST) {
        fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        struct stat st
        {
        };
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            ::fchmod(fd, st.st_mode & 0600);
    }
    if (fd >= 0)
        ::close(fd);
}
} // namespace

CPrintView::CPrintView()
{
    m_font = QFont(QString::fromLatin1(kFaceName));
    m_font.setPointSizeF(kPointSize);
    m_font.setStyleHint(QFont::SansSerif);
    // Without ligatures the text of a PDF reads back as it was written.
    m_font.setStyleStrategy(QFont::PreferNoShaping);
}

void CPrintView::SetRecords(std::vector<SPrintRecord> records)
{
    m_records = std::move(records);
    m_next = 0;
    m_notesFrom = -1;
}

void CPrintView::BeginPrinting(const QPaintDevice& device)
{
    m_metrics.emplace(m_font, &device);
    m_lineHeight = std::max(m_metrics->height(), m_metrics->lineSpacing());
    m_leftMargin = device.logicalDpiX() / 3.0;
    m_pageWidth = device.width();
    m_pageHeight = device.height();
    m_unit = device.logicalDpiY() / 600.0;
    m_next = 0;
    m_notesFrom = -1;
}

int CPrintView::CountPages(const QPaintDevice& device)
{
    BeginPrinting(device);
    CNullPrintCanvas canvas;
    int pages = 1;
    while (PrintPage(canvas) && pages < kMaxPages)
        ++pages;
    return pages;
}

bool CPrintView::Print(QPrinter& printer)
{
    PrepareOutputFile(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    BeginPrinting(printer);
    const QPageRanges ranges = printer.pageRanges();
    CNullPrintCanvas skip;
    bool drawnAny = false;
    for (int page = 1; page <= kMaxPages; ++page) {
        const bool wanted = ranges.isEmpty() || ranges.contains(page);
        bool more = false;
        if (wanted) {
            if (drawnAny && !printer.newPage()) {
                printer.abort();
                painter.end();
                return false;
            }
            CPainterPrintCanvas canvas(painter, m_font, m_pageWidth, m_pageHeight, m_unit);
            more = PrintPage(canvas);
            drawnAny = true;
        } else {
            more = PrintPage(skip);
        }
        if (!more || (!ranges.isEmpty() && page >= ranges.lastPage()))
            break;
    }
    return painter.end();
}

bool CPrintView::PrintRecords(QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(CStringTable::Get(IDS_PRODUCT_NAME));
    QPrintPreviewDialog preview(&printer, parent);
    bool failed = false;
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this, &failed](QPrinter* target) { failed = !Print(*target); });
    const bool printed = vk::RunModal(preview) == QDialog::Accepted;
    if (printed && failed)
        vk::ShowText(QStringLiteral("The records could not be printed."), EPromptButtons::Ok,
                     EPromptIcon::Warning);
    return printed && !failed;
}
