// Questions open while the frame goes on: scripted answers given from inside
// a prompt's own event loop, and the program's real message box answered and
// pictured for build/gallery/.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

#include "res/Prompts.h"
#include "shell/MessageBoxPrompts.h"
#include "support/QtTestApp.h"

namespace frametest {

// Answers from the fixture's scripted prompts and runs `whileOpen` once,
// inside the first prompt shown, as an open message box's event loop runs
// what arrives meanwhile; counts how deep prompts nest. Installs itself
// while it lives.
class CPromptsWithEvents : public IPrompts {
public:
    CPromptsWithEvents(CScriptedPrompts& answers, std::function<void()> whileOpen)
        : m_answers(answers), m_whileOpen(std::move(whileOpen))
    {
        m_previous = vk::SetPrompts(this);
    }
    ~CPromptsWithEvents() override { vk::SetPrompts(m_previous); }
    CPromptsWithEvents(const CPromptsWithEvents&) = delete;
    CPromptsWithEvents& operator=(const CPromptsWithEvents&) = delete;

    int Show(const SPrompt& prompt) override
    {
        ++m_depth;
        deepest = std::max(deepest, m_depth);
        if (auto run = std::exchange(m_whileOpen, {}))
            run();
        const int answer = m_answers.Show(prompt);
        --m_depth;
        return answer;
    }

    int deepest = 0;

private:
    CScriptedPrompts& m_answers;
    std::function<void()> m_whileOpen;
    IPrompts* m_previous = nullptr;
    int m_depth = 0;
};

// Takes the first message box shown: its text, and its picture taken and the
// answer given from the box's own loop.
class CFirstBoxAnswerer : public QObject {
public:
    explicit CFirstBoxAnswerer(QMessageBox::StandardButton answer) : m_answer(answer) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show && text.isEmpty()) {
            text = box->text();
            // Taken once the box is laid out at its shown size.
            QTimer::singleShot(0, box, [this, box] {
                picture = box->grab().toImage();
                box->button(m_answer)->click();
            });
        }
        return false;
    }

    QString text;
    QImage picture;

private:
    QMessageBox::StandardButton m_answer;
};

// Runs `act` with the program's own message boxes in place of the scripted
// prompts. The first box shown is pictured once it is laid out at its shown
// size, the picture saved as build/gallery/<galleryName>, and the box then
// answered `answer` from its own loop. Returns the box's text (empty when
// none showed, which fails the test).
inline QString AnswerFirstBoxPictured(QMessageBox::StandardButton answer, const QString& galleryName,
                                      const std::function<void()>& act)
{
    CMessageBoxPrompts boxes;
    IPrompts* scripted = vk::SetPrompts(&boxes);
    CFirstBoxAnswerer answerer(answer);
    qApp->installEventFilter(&answerer);
    act();
    qApp->removeEventFilter(&answerer);
    vk::SetPrompts(scripted);
    if (answerer.picture.isNull()) {
        ADD_FAILURE() << "no message box was pictured for " << galleryName.toStdString();
        return answerer.text;
    }
    EXPECT_TRUE(vktest::HasDetail(answerer.picture)) << galleryName.toStdString();
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(answerer.picture.save(dir + u'/' + galleryName)) << galleryName.toStdString();
    return answerer.text;
}

} // namespace frametest
