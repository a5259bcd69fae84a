// The field windows of the record details form: a label and a value with
// Copy, Generate and Mask buttons (CFieldWnd), the description with its
// Login button (CDescriptionWnd) and the notes (CNotesFieldWnd). Each owns
// its controls, sizes them to their text in the display fonts, and reports
// what the user did to the form, which decides what it means.
#pragma once

#include <QString>
#include <QWidget>

class CColorBGButton;
class CColoredButton;
class CSeparator;
class CVellEditCtrl;
class QUrl;

class CFieldWnd : public QWidget
{
    Q_OBJECT
public:
    CFieldWnd(int id, int valueId, bool withButtons, QWidget* parent = nullptr);

    int GetId() const { return m_nId; }
    // An empty label hides the label edit; the value keeps its place.
    virtual void SetLabel(const QString& text);
    virtual void SetValue(const QString& text);
    virtual QString GetLabel() const;
    virtual QString GetValue() const;

    bool IsMasked() const;
    // Checks the Mask button and names it for that state; the button shows
    // when masked or while the form edits.
    void SetMaskState(bool masked);
    // While the form edits, a masked value shows "****" except while its
    // edit has the focus, so the Mask button's name always says what a
    // click does; GetValue gives the real text all the same.
    void SetConcealed(bool concealed);
    bool IsConcealed() const { return m_concealed; }

    // Label and value take the display fonts and their heights follow the
    // value's lines: one line of label, then as many of value as it holds.
    virtual void RecalcLayout();
    // Heights of one label line and of `lines` value lines.
    int LabelHeight() const;
    int ValueHeight(int lines) const;
    // The value's lines as laid out at its present width (at least one).
    int ValueLines() const;
    int Margin() const { return m_nMargin; }

    CVellEditCtrl* LabelEdit() const { return m_label; }
    CVellEditCtrl* ValueEdit() const { return m_value; }
    CColoredButton* CopyButton() const { return m_copy; }
    CColoredButton* GenerateButton() const { return m_generate; }
    CColoredButton* MaskButton() const { return m_mask; }

signals:
    void fieldCopy(int id);
    void fieldGenerate(int id);
    void fieldMask(int id);
    void editDone();
    void fieldClicked(CVellEditCtrl* control);
    void fieldResized();
    void fieldWheel(int delta);
    void openLink(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void WireEdit(CVellEditCtrl* edit);
    static CColoredButton* MakeButton(const QString& text, QWidget* parent);
    // The fewest value lines the window keeps room for.
    virtual int MinimumValueLines() const { return 1; }

    int m_nId;
    int m_nMargin;
    CSeparator* m_separator = nullptr;
    CVellEditCtrl* m_label = nullptr;
    CVellEditCtrl* m_value = nullptr;
    CColoredButton* m_copy = nullptr;
    CColoredButton* m_generate = nullptr;
    CColoredButton* m_mask = nullptr;
    bool m_concealed = false;
    QString m_secret; // the real value while concealed
};

class CDescriptionWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CDescriptionWnd(int id, QWidget* parent = nullptr);

    void SetValue(const QString& text);
    QString GetValue() const;
    // What the empty edit says it is for (the type's name for value 0).
    void SetPlaceholder(const QString& text);
    void ShowLoginButton(bool show);
    bool IsLoginButtonShown() const;
    void RecalcLayout();
    CVellEditCtrl* ValueEdit() const { return m_value; }
    CColorBGButton* LoginButton() const { return m_login; }

signals:
    void login();
    void editDone();
    void fieldClicked(CVellEditCtrl* control);
    void fieldWheel(int delta);
    void openLink(const QUrl& url);

private:
    CVellEditCtrl* m_value;
    CColorBGButton* m_login;
};

class CNotesFieldWnd : public CFieldWnd
{
    Q_OBJECT
public:
    CNotesFieldWnd(int id, int valueId, QWidget* parent = nullptr);

protected:
    int MinimumValueLines() const override { return 3; }
};
