// The main window's splitters: flat bars in the shell's colour, and an
// operation that swaps the view in one pane.
#pragma once

#include <QSplitter>
#include <QSplitterHandle>

class CVellSplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CVellSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CVellSplitterWnd(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    // Puts `view` into pane `column` (appending when the pane does not exist
    // yet) with the given width; the view that was there is destroyed once
    // control returns to the event loop. Returns true.
    bool ReplaceView(int column, QWidget* view, int width);

protected:
    QSplitterHandle* createHandle() override;
};
