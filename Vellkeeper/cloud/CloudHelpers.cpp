/*
 * Converts text between Qt's UTF-16 strings and 8-bit ANSI or UTF-8, passing lengths explicitly,
 * and pairs one begin of the wait cursor with one end.
 */
#include "cloud/CloudHelpers.h"

#include "platform/TextCodec.h"

namespace cloud {

std::string ToAnsi(const QString& text)
{
    // The view borrows the buffer of `text`, which outlives this call.
    return platform::WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                    static_cast<std::size_t>(text.size())));
}

QString FromAnsi(const std::string& text)
{
    const std::u16string wide = platform::AnsiToWide(text);
    return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

CWaitCursorScope::CWaitCursorScope(std::shared_ptr<ICloudUserInterface> ui) : m_ui(std::move(ui))
{
    if (m_ui)
        m_ui->BeginWaitCursor();
}

CWaitCursorScope::~CWaitCursorScope()
{
    End();
}

void CWaitCursorScope::End()
{
    // Dropping the pointer marks the cursor as ended, so the destructor after an early End() does
    // nothing.
    if (m_ui) {
        m_ui->EndWaitCursor();
        m_ui.reset();
    }
}

}  // namespace cloud
