// The browser window of a web login: it opens the record's address, fills in
// the login once the page has loaded and stays open for the user. It has a
// private, in-memory browser profile, so nothing a site sets is written to
// disk.
#pragma once

#include <QTimer>
#include <QWidget>

#include "autofill/WebLoginScript.h"

class QLineEdit;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace vk {

class CWebLoginWindow : public QWidget
{
    Q_OBJECT
public:
    enum class EOutcome { Loading, Filled, OtherSite, Failed };

    // A window of its own that closes with `owner`.
    explicit CWebLoginWindow(QWidget* owner = nullptr);
    ~CWebLoginWindow() override;

    // Loads fill.site and fills the page in once. The site must be an http
    // or https address (see LoginPageUrl).
    void Open(const SWebLoginFill& fill);

    EOutcome Outcome() const { return m_outcome; }
    const SWebLoginFillResult& Result() const { return m_result; }
    QWebEnginePage* Page() const;

    // How long the page may take to load; a minute unless a test shortens it.
    static void SetLoadTimeLimit(int milliseconds);

signals:
    // The fill ended (Outcome() says how); the user was told of a failure.
    void autofillDone();

private:
    void OnLoadFinished(bool ok);
    void OnFilled(const QVariant& answer);
    void Finish(EOutcome outcome);

    QWebEngineProfile* m_profile;
    QWebEngineView* m_view;
    QLineEdit* m_address;
    QTimer m_limit;
    SWebLoginFill m_fill;
    EOutcome m_outcome = EOutcome::Loading;
    bool m_scriptRunning = false;
    SWebLoginFillResult m_result;
};

} // namespace vk
