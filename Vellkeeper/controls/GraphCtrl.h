// A small line chart of the security dashboard: labelled x positions and a
// y axis scaled to the largest value.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

struct SGraphScale {
    int step = 5;    // value between two horizontal lines
    int spacing = 0; // pixels between two horizontal lines; 0 draws none
};

class CGraphCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CGraphCtrl(QWidget* parent = nullptr);

    // Replaces the data and repaints. Labels are 8-bit texts in the ANSI
    // code page, one per x position.
    void SetData(const std::vector<int>& values, const std::vector<std::string>& labels);

    const std::vector<int>& Values() const { return m_values; }
    const QStringList& Labels() const { return m_labels; }

    // The y scale for the largest value in a plot `plotHeight` pixels high;
    // lines at least `minSpacing` pixels apart (a label's height, so that
    // the labels of two lines never overlap) wherever the step can grow.
    static SGraphScale ComputeScale(int maxValue, int plotHeight, int minSpacing = 1);
    // The step the value alone asks for.
    static int StepFor(int maxValue);

    static QString LoadingText() { return QStringLiteral("Loading data from server..."); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<int> m_values;
    QStringList m_labels;
};
