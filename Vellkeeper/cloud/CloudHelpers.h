// Small helpers shared by the operations of CCloudManager: text conversions
// for request fields and the wait cursor's scope.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "cloud/CloudUserInterface.h"

namespace cloud {

// Wide text to 8-bit text in the ANSI code page (Windows-1252), and back.
std::string ToAnsi(const QString& text);
QString FromAnsi(const std::string& text);
std::string ToUtf8(const QString& text);

// Shows the wait cursor from construction until End() or destruction.
class CWaitCursorScope
{
public:
    explicit CWaitCursorScope(std::shared_ptr<ICloudUserInterface> ui);
    ~CWaitCursorScope();
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;
    void End();

private:
    std::shared_ptr<ICloudUserInterface> m_ui;
};

}  // namespace cloud
