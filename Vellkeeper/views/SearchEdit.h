// The search box of the list panes: an edit box with a clear button at its
// right end, shown only while there is text. Every change of the text is
// reported to the owner once, the clear included.
#pragma once

#include <QLineEdit>

class QAction;

class CSearchEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CSearchEdit(QWidget* parent = nullptr);

    bool IsClearButtonShown() const;
    QAction* ClearAction() const { return m_clear; }

signals:
    void searchTextChanged();

private:
    void OnTextChange();

    QAction* m_clear;
};
