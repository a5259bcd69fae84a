// The text control of every label and value of the record details form.
// It shows plain text with its links detected, grows with its text, draws a
// one-pixel frame, reports link clicks, clicks, wheel turns and focus loss to
// its owners, and takes part in the form's edit mode: in view mode a click
// asks the form for edit mode instead of placing a caret.
#pragma once

#include <QColor>
#include <QTextEdit>
#include <QUrl>

#include <optional>

// True while the record form is in edit mode or a click is asking to enter
// it; shared by every control and the form.
extern bool g_bRecordEditMode;

// What a wheel turn over a control reports.
struct SFieldWheel
{
    quint32 keyState = 0; // buttons held (Qt::MouseButtons) | modifiers (Qt::KeyboardModifiers >> 16)
    qint16 delta = 0;     // wheel delta, 120 per notch
    qint32 x = 0;         // cursor position on the screen
    qint32 y = 0;
};

Q_DECLARE_METATYPE(SFieldWheel)

class CVellEditCtrl : public QTextEdit
{
    Q_OBJECT
public:
    explicit CVellEditCtrl(QWidget* parent = nullptr);

    // Turns link detection and reporting on (owners call it after creating
    // the control).
    void EnableLinkEvents();
    void SetText(const QString& text);
    QString GetText() const;

    void SetId(int id) { m_nId = id; }
    int GetId() const { return m_nId; }

    // A read-only control never takes the focus, a caret or a double-click.
    void SetReadOnlyFlag(bool readOnly);
    bool GetReadOnlyFlag() const { return m_bReadOnly; }
    // Unfocused, draw a grey frame instead of a white one.
    void SetHighlight(bool highlight);
    bool IsFocusedFrame() const { return m_bFocused; }
    QColor FrameColor() const;

    // The link text under a point of the viewport, if any.
    std::optional<QString> LinkAt(const QPoint& viewportPos) const;

    // Units of earlier texts its document's store still keeps (replaced in
    // place by SetText).
    int KeptReplacedUnits() const { return m_replacedUnits; }
    // The document made anew with the text it shows, caret and selection
    // kept: the store goes with what it kept of earlier texts, replaced in
    // place or typed and kept to undo.
    void ForgetEarlierTexts();

signals:
    // A detected link was clicked and is one that may be opened.
    void openLink(const QUrl& url);
    // The text needed more height and the control grew.
    void fieldResized(int id);
    // Left button pressed on an editable control (the form decides about
    // edit mode during the call: it clears g_bRecordEditMode to refuse).
    void fieldClicked(CVellEditCtrl* control);
    void fieldWheel(const SFieldWheel& wheel);
    void fieldKillFocus();

protected:
    // Record values copied or cut go out marked secret, as plain text.
    QMimeData* createMimeDataFromSelection() const override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void GrowToContents();
    void ReplaceText(const QString& text);
    void SetEditable(bool editable);

    int m_nId = 0;
    bool m_bFocused = false;
    bool m_bReadOnly = false;
    bool m_bHighlight = false;
    bool m_bLinks = false;
    // The text last given to SetText, and whether the document still holds
    // just that (nothing changed it since).
    QString m_setText;
    bool m_bHoldsSetText = false;
    bool m_bSettingText = false;
    // Units replaced in place since the document was last made anew.
    static constexpr int kReplacedUnitsKept = 1024;
    int m_replacedUnits = 0;
    class CLinkHighlighter* m_highlighter = nullptr;
};
